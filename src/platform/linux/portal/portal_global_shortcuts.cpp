#include "platform/linux/portal/portal_global_shortcuts.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/portal/shortcut_triggers.h"
#include "services/accelerator.h"
#include "shell/identity.h"

namespace quillbox::portal {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// Registrations arrive in bursts (each action's shortcut at start-up): bind once after them.
constexpr auto kSettle = std::chrono::milliseconds(150);
constexpr auto kAfterClosed = std::chrono::seconds(1);
// A desktop may ask the user before binding.
constexpr auto kDialogBound = std::chrono::minutes(3);
constexpr auto kCallBound = std::chrono::seconds(20);

// a(sa{sv}): each shortcut's id with its description and preferred trigger.
GVariant* shortcut_list(const std::vector<std::pair<std::string, std::string>>& shortcuts) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [trigger, text] : shortcuts) {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
        const std::string description = std::string(identity::kProductName) + ": " + text;
        g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(&list, "(sa{sv})", trigger.c_str(), &props);
    }
    return g_variant_builder_end(&list);
}

// The ids and trigger descriptions in a response's "shortcuts", if it has them.
std::optional<std::vector<std::pair<std::string, std::string>>> listed(GVariant* results) {
    GVariantHolder list(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    if (!list) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, list.get());
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        const gchar* trigger = nullptr;
        g_variant_lookup(props, "trigger_description", "&s", &trigger);
        out.emplace_back(id, trigger ? trigger : "");
        g_variant_unref(props);
    }
    return out;
}

}  // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(MainThread& main, Connect connect)
    : main_(main), connect_(std::move(connect)) {
    thread_ = std::thread([this] { run(); });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    closing_ = true;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Result<std::string> PortalGlobalShortcuts::trigger_of(const std::string& accelerator) const {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    if (auto global = check_global_shortcut(accelerator, parsed.value()); !global) return global.error();
    return portal_trigger(parsed.value());
}

Result<void> PortalGlobalShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener listener) {
    auto trigger = trigger_of(accelerator);
    if (!trigger) return trigger.error();
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(bindings_.begin(), bindings_.end(),
                               [&](const Binding& b) { return b.trigger == trigger.value(); });
        if (it != bindings_.end()) {
            // Another owner of a bound combination: the portal's set is unchanged.
            it->owners.add(accelerator, std::move(listener));
            return {};
        }
        Binding binding{trigger.value(), accelerator, {}, {}};
        binding.owners.add(accelerator, std::move(listener));
        bindings_.push_back(std::move(binding));
        ++generation_;
    }
    cv_.notify_all();
    return {};
}

Result<void> PortalGlobalShortcuts::unregister(const std::string& accelerator) {
    auto trigger = trigger_of(accelerator);
    if (!trigger) return trigger.error();
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(bindings_.begin(), bindings_.end(),
                               [&](const Binding& b) { return b.trigger == trigger.value(); });
        if (it == bindings_.end()) return {};
        if (!it->owners.remove(accelerator)) return {};
        bindings_.erase(it);
        ++generation_;
    }
    cv_.notify_all();
    return {};
}

Result<void> PortalGlobalShortcuts::unregister_all() {
    {
        std::lock_guard lock(mutex_);
        if (bindings_.empty()) return {};
        bindings_.clear();
        ++generation_;
    }
    cv_.notify_all();
    return {};
}

Result<bool> PortalGlobalShortcuts::is_registered(const std::string& accelerator) {
    auto trigger = trigger_of(accelerator);
    if (!trigger) return trigger.error();
    std::lock_guard lock(mutex_);
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.trigger == trigger.value(); });
}

Result<void> PortalGlobalShortcuts::hold_cancel_key(std::function<void()>) { return make_error(kNoCancelKey); }

void PortalGlobalShortcuts::release_cancel_key() {}

Result<void> PortalGlobalShortcuts::wait_bound(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, bound, [&] { return synced_ == generation_ && !session_lost_ && !syncing_; }))
        return make_error("the shortcuts portal has not bound the shortcuts yet", ErrorKind::timeout);
    return last_sync_;
}

std::vector<std::pair<std::string, std::string>> PortalGlobalShortcuts::assigned() const {
    std::lock_guard lock(mutex_);
    return assigned_;
}

void PortalGlobalShortcuts::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return stop_ || synced_ != generation_ || session_lost_; });
        if (stop_) break;
        // Let a burst of changes finish first; a desktop that closed the
        // session is given longer, so one that keeps closing it is not hammered.
        cv_.wait_for(lock, session_lost_ ? kAfterClosed : kSettle, [&] { return stop_; });
        if (stop_) break;
        const std::uint64_t generation = generation_;
        session_lost_ = false;
        syncing_ = true;
        std::vector<std::pair<std::string, std::string>> shortcuts;
        for (const Binding& b : bindings_) shortcuts.emplace_back(b.trigger, b.text);
        lock.unlock();
        Result<void> outcome = sync(shortcuts);
        if (!outcome)
            std::fprintf(stderr, "%s: global shortcuts: %s\n", identity::kProductName, outcome.error().message.c_str());
        lock.lock();
        last_sync_ = std::move(outcome);
        synced_ = generation;
        syncing_ = false;
        cv_.notify_all();
    }
    lock.unlock();
    close_session();
    activated_.reset();
    deactivated_.reset();
    bus_.reset();
}

void PortalGlobalShortcuts::close_session() {
    closed_.reset();
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = std::exchange(session_path_, "");
        assigned_.clear();
    }
    if (bus_ && !path.empty())
        (void)bus_->call(kPortalName, path.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                         std::chrono::seconds(2));
}

Result<void> PortalGlobalShortcuts::sync(const std::vector<std::pair<std::string, std::string>>& shortcuts) {
    if (!bus_) {
        auto bus = connect_();
        if (!bus) return bus.error();
        bus_ = std::move(bus).value();
        // Only the portal's own signals: another client on the bus must not press a shortcut.
        activated_ = bus_->subscribe(
            kInterface, "Activated", kPortalPath, [this](GVariant* p) { on_activation(p, ShortcutState::Pressed); },
            kPortalName);
        deactivated_ = bus_->subscribe(
            kInterface, "Deactivated", kPortalPath,
            [this](GVariant* p) { on_activation(p, ShortcutState::Released); }, kPortalName);
    }
    // A new session for each set: binding twice in one session is not allowed everywhere.
    close_session();
    if (shortcuts.empty()) return {};

    const std::string session_token = bus_->new_token();
    auto created = bus_->request(kInterface, "CreateSession",
                                 [&](GVariantBuilder* options) {
                                     g_variant_builder_add(options, "{sv}", "session_handle_token",
                                                           g_variant_new_string(session_token.c_str()));
                                     g_variant_builder_add(options, "{sv}", "shortcuts", shortcut_list(shortcuts));
                                     return g_variant_new("(a{sv})", options);
                                 },
                                 kCallBound, &closing_);
    if (!created) return created.error();
    if (const char* why = refusal_text(created.value().code)) return make_error(std::string("CreateSession: ") + why);
    const gchar* handle = nullptr;
    if (!g_variant_lookup(created.value().results.get(), "session_handle", "&s", &handle) || !handle)
        return make_error("CreateSession answered without a session");
    const std::string session = handle;
    {
        std::lock_guard lock(mutex_);
        session_path_ = session;
    }
    closed_ = bus_->subscribe("org.freedesktop.portal.Session", "Closed", session, [this, session](GVariant*) {
        {
            std::lock_guard lock(mutex_);
            if (session_path_ != session) return;
            // Closed by the desktop: bind again in a new one.
            session_path_.clear();
            session_lost_ = true;
        }
        cv_.notify_all();
    });

    // What the session holds already: listed in CreateSession's answer, else asked.
    auto held = listed(created.value().results.get());
    if (!held) {
        auto list = bus_->request(kInterface, "ListShortcuts",
                                  [&](GVariantBuilder* options) {
                                      return g_variant_new("(oa{sv})", session.c_str(), options);
                                  },
                                  kCallBound, &closing_);
        if (list && list.value().code == 0) held = listed(list.value().results.get());
    }
    std::vector<std::pair<std::string, std::string>> bound = held.value_or(decltype(bound){});
    const bool all_held = std::all_of(shortcuts.begin(), shortcuts.end(), [&](const auto& s) {
        return std::any_of(bound.begin(), bound.end(), [&](const auto& b) { return b.first == s.first; });
    });
    if (!all_held) {
        auto result = bus_->request(kInterface, "BindShortcuts",
                                    [&](GVariantBuilder* options) {
                                        return g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(),
                                                             shortcut_list(shortcuts), "", options);
                                    },
                                    kDialogBound, &closing_);
        if (!result) return result.error();
        if (const char* why = refusal_text(result.value().code))
            return make_error(std::string("BindShortcuts: ") + why);
        if (auto now = listed(result.value().results.get())) bound = std::move(*now);
    }
    std::vector<std::string> unassigned;
    for (const auto& [trigger, text] : shortcuts) {
        auto it = std::find_if(bound.begin(), bound.end(), [&](const auto& b) { return b.first == trigger; });
        if (it == bound.end()) unassigned.push_back(text);
    }
    {
        std::lock_guard lock(mutex_);
        assigned_ = bound;
    }
    if (!unassigned.empty()) {
        std::string names;
        for (const auto& n : unassigned) names += (names.empty() ? "" : ", ") + n;
        return make_error("the desktop did not bind " + names);
    }
    return {};
}

void PortalGlobalShortcuts::on_activation(GVariant* parameters, ShortcutState state) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    guint64 timestamp = 0;  // ms; 0 from a desktop that gives none
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, &timestamp, nullptr);
    std::vector<std::pair<ShortcutListener, std::string>> fire;
    {
        std::lock_guard lock(mutex_);
        if (session_path_ != session) return;
        auto it = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.trigger == id; });
        if (it == bindings_.end()) return;
        // A repeat, as another press or as a release and a press at once, or a
        // release without its press: the listeners hear nothing.
        const bool told = state == ShortcutState::Pressed ? it->key.press(timestamp) : it->key.release(timestamp);
        if (!told) return;
        fire = it->owners.listeners();
    }
    main_.post([fire = std::move(fire), state] {
        for (const auto& [listener, text] : fire)
            if (listener) listener(text, state);
    });
}

}  // namespace quillbox::portal
