#include "platform/linux/portal/portal_remote_desktop.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace quillbox::portal {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboard = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr auto kCallBound = std::chrono::seconds(20);
// Start may show the desktop's permission dialog.
constexpr auto kDialogBound = std::chrono::minutes(2);

// Modifiers the user may still hold from the shortcut (keysym, evdev code).
constexpr std::pair<std::uint32_t, std::uint32_t> kModifiers[] = {
    {0xffe3, 29},  {0xffe4, 97},  // Control_L, Control_R
    {0xffe1, 42},  {0xffe2, 54},  // Shift_L, Shift_R
    {0xffe9, 56},  {0xffea, 100},  // Alt_L, Alt_R
    {0xffeb, 125}, {0xffec, 126},  // Super_L, Super_R
    {0xfe03, 100},                 // ISO_Level3_Shift (AltGr)
};

std::string denied_text(std::uint32_t code) {
    return code == 1 ? "Synthesized keys need the desktop's permission to control the keyboard, and it was not given "
                       "(restart LumoTranslate to be asked again)"
                     : "The desktop refused LumoTranslate control of the keyboard (RemoteDesktop portal)";
}

}  // namespace

std::uint32_t PortalKeyInjector::evdev_code(std::uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    if (keysym >= 'a' && keysym <= 'z') {
        for (std::uint32_t i = 0; i < sizeof(kRows) - 1; ++i)
            if (static_cast<std::uint32_t>(kRows[i]) == keysym) return 16 + i;
    }
    if (keysym >= '1' && keysym <= '9') return 2 + (keysym - '1');
    if (keysym == '0') return 11;
    for (const auto& [sym, code] : kModifiers)
        if (sym == keysym) return code;
    static constexpr std::pair<std::uint32_t, std::uint32_t> kNamed[] = {
        {0x20, 57},     {0xff0d, 28},  {0xff1b, 1},   {0xff09, 15},  {0xff08, 14},  {0xffff, 111},
        {0xff63, 110},  {0xff50, 102}, {0xff57, 107}, {0xff51, 105}, {0xff52, 103}, {0xff53, 106},
        {0xff54, 108},  {0xff55, 104}, {0xff56, 109},
    };
    for (const auto& [sym, code] : kNamed)
        if (sym == keysym) return code;
    return 0;
}

PortalKeyInjector::PortalKeyInjector(Connect connect, std::unique_ptr<GrantStore> grants, std::uint32_t version)
    : connect_(std::move(connect)), grants_(std::move(grants)), version_(version) {}

PortalKeyInjector::~PortalKeyInjector() {
    closing_ = true;
    std::lock_guard lock(mutex_);
    close_session();
}

void PortalKeyInjector::close_session() {
    closed_.reset();
    if (bus_ && !session_.empty())
        (void)bus_->call(kPortalName, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                         std::chrono::seconds(2));
    session_.clear();
}

automation::StepOutcome PortalKeyInjector::ensure_session() {
    if (!refused_.empty()) return automation::StepOutcome::unavailable(refused_);
    if (lost_->exchange(false)) session_.clear();  // the desktop closed it: start again
    if (!session_.empty()) return automation::StepOutcome::ok();
    if (!bus_) {
        auto bus = connect_();
        if (!bus) return automation::StepOutcome::failed(bus.error().message);
        bus_ = std::move(bus).value();
    }
    if (!version_) {
        auto version = bus_->call_portal("org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                         std::chrono::seconds(5));
        if (version) {
            GVariantHolder inner(g_variant_get_child_value(version.value().get(), 0));
            GVariantHolder value(g_variant_get_variant(inner.get()));
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) version_ = g_variant_get_uint32(value.get());
        }
    }
    const std::string session_token = bus_->new_token();
    auto created = bus_->request(kInterface, "CreateSession",
                                 [&](GVariantBuilder* options) {
                                     g_variant_builder_add(options, "{sv}", "session_handle_token",
                                                           g_variant_new_string(session_token.c_str()));
                                     return g_variant_new("(a{sv})", options);
                                 },
                                 kCallBound, &closing_);
    if (!created) return automation::StepOutcome::failed(created.error().message);
    if (created.value().code != 0) {
        refused_ = denied_text(created.value().code);
        return automation::StepOutcome::unavailable(refused_);
    }
    const gchar* handle = nullptr;
    if (!g_variant_lookup(created.value().results.get(), "session_handle", "&s", &handle) || !handle)
        return automation::StepOutcome::failed("RemoteDesktop.CreateSession answered without a session");
    const std::string session = handle;
    lost_->store(false);
    closed_ = bus_->subscribe("org.freedesktop.portal.Session", "Closed", session,
                              [lost = lost_](GVariant*) { lost->store(true); });

    const bool persist = version_ >= 2 && grants_;
    const std::optional<std::string> restore = persist ? grants_->load() : std::nullopt;
    auto selected = bus_->request(kInterface, "SelectDevices",
                                  [&](GVariantBuilder* options) {
                                      g_variant_builder_add(options, "{sv}", "types", g_variant_new_uint32(kKeyboard));
                                      if (persist) {
                                          g_variant_builder_add(options, "{sv}", "persist_mode",
                                                                g_variant_new_uint32(kPersistUntilRevoked));
                                          if (restore)
                                              g_variant_builder_add(options, "{sv}", "restore_token",
                                                                    g_variant_new_string(restore->c_str()));
                                      }
                                      return g_variant_new("(oa{sv})", session.c_str(), options);
                                  },
                                  kCallBound, &closing_);
    auto give_up = [&](automation::StepOutcome outcome) {
        session_ = session;
        close_session();
        return outcome;
    };
    if (!selected) return give_up(automation::StepOutcome::failed(selected.error().message));
    if (selected.value().code != 0) {
        refused_ = denied_text(selected.value().code);
        return give_up(automation::StepOutcome::unavailable(refused_));
    }
    auto started = bus_->request(kInterface, "Start",
                                 [&](GVariantBuilder* options) {
                                     return g_variant_new("(osa{sv})", session.c_str(), "", options);
                                 },
                                 kDialogBound, &closing_);
    if (!started) return give_up(automation::StepOutcome::failed(started.error().message));
    if (started.value().code != 0) {
        refused_ = denied_text(started.value().code);
        return give_up(automation::StepOutcome::unavailable(refused_));
    }
    guint32 devices = 0;
    if (g_variant_lookup(started.value().results.get(), "devices", "u", &devices) && !(devices & kKeyboard)) {
        refused_ = "The desktop gave LumoTranslate no keyboard to control (RemoteDesktop portal)";
        return give_up(automation::StepOutcome::unavailable(refused_));
    }
    // Each start hands out a new token; the old one is spent.
    const gchar* token = nullptr;
    if (persist && g_variant_lookup(started.value().results.get(), "restore_token", "&s", &token) && token && *token)
        grants_->save(token);
    session_ = session;
    return automation::StepOutcome::ok();
}

bool PortalKeyInjector::key(std::uint32_t keysym, bool down, std::string& error) {
    const std::uint32_t state = down ? 1 : 0;
    const std::uint32_t code = evdev_code(keysym);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    auto sent = code ? bus_->call_portal(kInterface, "NotifyKeyboardKeycode",
                                         g_variant_new("(oa{sv}iu)", session_.c_str(), &options,
                                                       static_cast<gint32>(code), state),
                                         nullptr, std::chrono::seconds(5))
                     : bus_->call_portal(kInterface, "NotifyKeyboardKeysym",
                                         g_variant_new("(oa{sv}iu)", session_.c_str(), &options,
                                                       static_cast<gint32>(keysym), state),
                                         nullptr, std::chrono::seconds(5));
    if (!sent) error = sent.error().message;
    return sent.ok();
}

automation::StepOutcome PortalKeyInjector::send(const std::vector<automation::KeyChord>& chords) {
    std::lock_guard lock(mutex_);
    std::string error;
    // A session the desktop ended (or a portal restarted) fails at the first
    // key: then one new session, and the keys again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto ready = ensure_session(); ready.kind != automation::StepOutcome::Kind::Ok) return ready;
        std::size_t sent = 0;
        bool ok = true;
        auto press = [&](std::uint32_t keysym, bool down) {
            ok = ok && key(keysym, down, error);
            if (ok) ++sent;
        };
        for (const automation::KeyChord& chord : chords) {
            // The shortcut's modifiers may still be down: release the ones the
            // chord does not use, or Ctrl+C would arrive as Ctrl+Alt+C.
            for (const auto& [sym, code] : kModifiers) {
                (void)code;
                if (std::find(chord.modifiers.begin(), chord.modifiers.end(), sym) == chord.modifiers.end())
                    press(sym, false);
            }
            for (std::uint32_t m : chord.modifiers) press(m, true);
            press(chord.key, true);
            press(chord.key, false);
            for (auto m = chord.modifiers.rbegin(); m != chord.modifiers.rend(); ++m) {
                // Modifiers go up even after a failure, as far as the portal lets them.
                const bool was_ok = ok;
                ok = true;
                press(*m, false);
                ok = was_ok && ok;
            }
            if (!ok) break;
        }
        if (ok) return automation::StepOutcome::ok();
        close_session();
        if (sent > 0) break;
    }
    return automation::StepOutcome::failed("the desktop did not take the keystrokes: " + error);
}

}  // namespace quillbox::portal
