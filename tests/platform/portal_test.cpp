// The portal backends against a stand-in portal (stand_in_portal.py) on a
// private bus of each test: what the start-up probe sees, the shortcuts
// handed over and their activations, the keyboard session and its grant, and
// the desktop saying no or ending a session.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "main_loop.h"
#include "platform/linux/backend_factory.h"
#include "platform/linux/holders.h"
#include "platform/linux/portal/app_identity.h"
#include "platform/linux/portal/grant_store.h"
#include "platform/linux/portal/portal_bus.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_probe.h"
#include "platform/linux/portal/portal_remote_desktop.h"
#include "shell/glib_main_thread.h"

namespace quillbox::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A bus of the test's own that activates nothing: no real portal can answer on it.
class PrivateBus {
public:
    PrivateBus() {
        dir_ = GCharsHolder(g_dir_make_tmp("qb-portal-XXXXXX", nullptr));
        const std::string config = std::string(dir_.get()) + "/bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << dir_.get()
                              << "</listen><auth>EXTERNAL</auth><policy context='default'>"
                                 "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
                                 "<allow own='*'/></policy></busconfig>";
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config,
                                                 "--print-address=1"});
        const std::string address = daemon_->read_line().value_or("");
        EXPECT_FALSE(address.empty());
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        address_ = address;
    }
    ~PrivateBus() {
        daemon_.reset();
        if (old_) setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        GCharsHolder cmd(g_strdup_printf("rm -rf '%s'", dir_.get()));
        (void)std::system(cmd.get());
    }

private:
    GCharsHolder dir_;
    std::optional<ChildProcess> daemon_;
    std::optional<std::string> old_;
    std::string address_;
};

// The stand-in portal with a scenario, and its control object.
class StandIn {
public:
    explicit StandIn(const json& scenario) {
        child_.emplace(std::vector<std::string>{"/usr/bin/python3", QB_STAND_IN_PORTAL, scenario.dump()});
        EXPECT_EQ(child_->read_line().value_or(""), "ready");
        GErrorHolder err;
        GCharsHolder address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
        control_ = GObjectHolder<GDBusConnection>(g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, err.out()));
    }
    ~StandIn() {
        if (control_) g_dbus_connection_close_sync(control_.get(), nullptr, nullptr);
    }

    GVariantHolder control(const char* method, GVariant* params = nullptr) {
        return GVariantHolder(g_dbus_connection_call_sync(control_.get(), portal::kPortalName, "/standin",
                                                          "org.lumotranslate.StandIn", method, params, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }
    // Every portal call so far, in order.
    std::vector<json> calls() {
        std::vector<json> out;
        GVariantHolder answer = control("Calls");
        if (!answer) return out;
        GVariantIter* iter = nullptr;
        const gchar* line = nullptr;
        g_variant_get(answer.get(), "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &line)) out.push_back(json::parse(line));
        g_variant_iter_free(iter);
        return out;
    }
    std::vector<json> calls_of(const std::string& name) {
        std::vector<json> out;
        for (auto& c : calls())
            if (c["call"] == name) out.push_back(c);
        return out;
    }

    // Sends the portal's shortcut signal from the control connection, which
    // does not own the portal's name: a client on the bus forging a press.
    void forge_activation(const std::string& id) {
        GVariantHolder path = control("ShortcutSession");
        const gchar* session = nullptr;
        g_variant_get(path.get(), "(&s)", &session);
        // To everyone, and to the app's connection alone (named in the session's path: ".../session/1_5/TOKEN").
        const std::string path_text = session ? session : "";
        const std::string prefix = "/org/freedesktop/portal/desktop/session/";
        std::string unique = ":" + path_text.substr(prefix.size(), path_text.find('/', prefix.size()) - prefix.size());
        std::replace(unique.begin(), unique.end(), '_', '.');
        for (const char* destination : {static_cast<const char*>(nullptr), unique.c_str()}) {
            g_dbus_connection_emit_signal(control_.get(), destination, portal::kPortalPath,
                                          "org.freedesktop.portal.GlobalShortcuts", "Activated",
                                          g_variant_new("(osta{sv})", session, id.c_str(), guint64{0}, nullptr),
                                          nullptr);
        }
        g_dbus_connection_flush_sync(control_.get(), nullptr, nullptr);
    }

private:
    std::optional<ChildProcess> child_;
    GObjectHolder<GDBusConnection> control_;
};

Result<std::shared_ptr<portal::PortalBus>> connect_bus() { return portal::PortalBus::connect("com.lumotranslate.app"); }

// ---------------------------------------------------------------------------
// The start-up probe

TEST(PortalProbe, WhatEachDesktopOffers) {
    struct Case {
        const char* desktop;
        std::optional<json> scenario;  // none: no portal at all
        std::map<std::string, std::uint32_t> portals;
        const char* keys;       // backend chosen for synthesized keys in a Wayland session without XWayland
        const char* shortcuts;  // nullptr: the desktop's own bindings stand in
        const char* why = "no GlobalShortcuts";  // what the report says of the portal then
    };
    const Case cases[] = {
        // GNOME 43..47: remote desktop, no shortcuts portal.
        {"GNOME", json{{"remote_desktop", 2}}, {{"RemoteDesktop", 2}}, platform::backend::kPortalRemoteDesktop,
         nullptr},
        // A shortcuts portal that claims the interface but refuses every session
        // (GNOME 43 with another desktop's portal backend installed).
        {"GNOME refusing sessions",
         json{{"global_shortcuts", 1}, {"remote_desktop", 1}, {"responses", {{"GlobalShortcuts.CreateSession", 2}}}},
         {{"GlobalShortcuts", 1}, {"RemoteDesktop", 1}}, platform::backend::kPortalRemoteDesktop, nullptr,
         "portal-global-shortcuts: the desktop refused a session (CreateSession: the desktop refused the request)"},
        {"KDE", json{{"global_shortcuts", 1}, {"remote_desktop", 1}},
         {{"GlobalShortcuts", 1}, {"RemoteDesktop", 1}}, platform::backend::kPortalRemoteDesktop,
         platform::backend::kPortalGlobalShortcuts},
        {"sway", std::nullopt, {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        PrivateBus bus;
        std::optional<StandIn> standin;
        if (c.scenario) standin.emplace(*c.scenario);
        platform::Session session;
        session.wayland_display = "wayland-0";
        session.session_type = "wayland";
        portal::probe_desktop_bus(session);
        portal::probe_shortcuts_session(session);
        EXPECT_EQ(session.portals, c.portals);
        EXPECT_FALSE(session.kwin_scripting);
        EXPECT_EQ(session.bus_note.empty(), c.scenario.has_value()) << session.bus_note;

        const auto report = platform::choose_backends(session);
        EXPECT_EQ(report.of(platform::Role::SyntheticKeys).backend, c.keys ? c.keys : "");
        EXPECT_EQ(report.of(platform::Role::Shortcuts).backend,
                  c.shortcuts ? c.shortcuts : platform::backend::kDesktopCommands);
        if (!c.shortcuts) {
            EXPECT_NE(report.of(platform::Role::Shortcuts).missing.find(c.why), std::string::npos)
                << report.of(platform::Role::Shortcuts).missing;
        }
    }
}

TEST(PortalAppId, ReadFromTheUnitAsThePortalReadsIt) {
    const std::pair<const char*, const char*> cases[] = {
        // Launched by GNOME Shell or Plasma from the desktop entry.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-com.lumotranslate.app-4321.scope",
         "com.lumotranslate.app"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-com.lumotranslate.app-88.scope",
         "com.lumotranslate.app"},
        // Started by the autostart entry.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-com.lumotranslate.app@autostart.service",
         "com.lumotranslate.app"},
        // From a terminal: the terminal's unit, so the terminal's id.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-1234.scope",
         "org.kde.konsole"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Evolution\\x2dalarm-9.scope",
         "org.gnome.Evolution-alarm"},
        // cgroup v1: the systemd hierarchy's line.
        {"4:memory:/\n1:name=systemd:/user.slice/user-1000.slice/app-gnome-com.lumotranslate.app-7.scope\n0::/",
         "com.lumotranslate.app"},
        {"0::/user.slice/user-1000.slice/session-2.scope", ""},
        {"0::/", ""},
    };
    for (const auto& [cgroup, id] : cases) EXPECT_EQ(portal::app_id_from_cgroup(cgroup), id) << cgroup;
}

// ---------------------------------------------------------------------------
// Global shortcuts

struct Heard {
    std::vector<std::string> events;  // "text Pressed"
    ShortcutListener listener() {
        return [this](const std::string& text, ShortcutState state) { events.push_back(text + " " + to_string(state)); };
    }
};

class PortalShortcuts : public ::testing::Test {
protected:
    PrivateBus bus_;
    GlibMainThread main_;
};

TEST_F(PortalShortcuts, PlasmaTakesTheShortcutsFromCreateSession) {
    StandIn standin(json{{"global_shortcuts", 1}, {"registry", true}, {"shortcuts_in_create", true}});
    portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
    Heard heard;
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", heard.listener()).ok());
    // The same keys under another name: one binding with two owners.
    ASSERT_TRUE(shortcuts.register_shortcut("CommandOrControl+Alt+T", heard.listener()).ok());
    ASSERT_TRUE(shortcuts.register_shortcut("Super+Shift+F5", heard.listener()).ok());
    auto bound = shortcuts.wait_bound(10s);
    ASSERT_TRUE(bound.ok()) << bound.error().message;

    const auto calls = standin.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0]["call"], "Registry.Register");  // before any other portal call
    EXPECT_EQ(calls[0]["app_id"], "com.lumotranslate.app");
    const auto created = standin.calls_of("GlobalShortcuts.CreateSession");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["shortcuts"], json({"CTRL+ALT+t", "SHIFT+LOGO+F5"}));
    EXPECT_TRUE(standin.calls_of("GlobalShortcuts.BindShortcuts").empty());  // nothing left to bind

    standin.control("Activate", g_variant_new("(s)", "CTRL+ALT+t"));
    standin.control("Activate", g_variant_new("(s)", "CTRL+ALT+t"));  // a repeat: no second press
    standin.control("Deactivate", g_variant_new("(s)", "CTRL+ALT+t"));
    ASSERT_TRUE(spin_until([&] { return heard.events.size() >= 4; }));
    EXPECT_EQ(heard.events, (std::vector<std::string>{"CommandOrControl+Alt+T Pressed", "Ctrl+Alt+T Pressed",
                                                      "CommandOrControl+Alt+T Released", "Ctrl+Alt+T Released"}));
    EXPECT_TRUE(shortcuts.is_registered("Control+Alt+T").value());
}

TEST_F(PortalShortcuts, OnlyThePortalItselfPressesAShortcut) {
    StandIn standin(json{{"global_shortcuts", 1}, {"registry", true}, {"shortcuts_in_create", true}});
    portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
    Heard heard;
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", heard.listener()).ok());
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());

    standin.forge_activation("CTRL+ALT+t");
    EXPECT_FALSE(spin_until([&] { return !heard.events.empty(); }, 500ms)) << heard.events[0];
    standin.control("Activate", g_variant_new("(s)", "CTRL+ALT+t"));
    ASSERT_TRUE(spin_until([&] { return !heard.events.empty(); }));
    EXPECT_EQ(heard.events, (std::vector<std::string>{"Ctrl+Alt+T Pressed"}));
}

TEST_F(PortalShortcuts, NewerDesktopsBindThemAndChangesAreBoundAgain) {
    StandIn standin(json{{"global_shortcuts", 2}});
    portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
    Heard heard;
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+Space", heard.listener()).ok());
    ASSERT_TRUE(shortcuts.register_shortcut("Alt+Period", heard.listener()).ok());
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());
    auto bind = standin.calls_of("GlobalShortcuts.BindShortcuts");
    ASSERT_EQ(bind.size(), 1u);
    EXPECT_EQ(bind[0]["shortcuts"]["CTRL+SHIFT+space"]["preferred_trigger"], "CTRL+SHIFT+space");
    EXPECT_EQ(bind[0]["shortcuts"]["CTRL+SHIFT+space"]["description"], "LumoTranslate: Ctrl+Shift+Space");
    EXPECT_EQ(bind[0]["shortcuts"]["ALT+period"]["preferred_trigger"], "ALT+period");
    EXPECT_EQ(standin.calls_of("GlobalShortcuts.ListShortcuts").size(), 1u);

    // A change: the old session goes, a new one holds what is left.
    ASSERT_TRUE(shortcuts.unregister("Alt+Period").ok());
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());
    bind = standin.calls_of("GlobalShortcuts.BindShortcuts");
    ASSERT_EQ(bind.size(), 2u);
    EXPECT_EQ(bind[1]["shortcuts"].size(), 1u);
    EXPECT_TRUE(bind[1]["shortcuts"].contains("CTRL+SHIFT+space"));
    const auto closed = standin.calls_of("Session.Close");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["path"], bind[0]["session"]);
    // The new session's activations reach the listener.
    standin.control("Activate", g_variant_new("(s)", "CTRL+SHIFT+space"));
    ASSERT_TRUE(spin_until([&] { return !heard.events.empty(); }));
    EXPECT_EQ(heard.events[0], "Ctrl+Shift+Space Pressed");

    ASSERT_TRUE(shortcuts.unregister_all().ok());
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());
    EXPECT_EQ(standin.calls_of("Session.Close").size(), 2u);
    EXPECT_EQ(standin.calls_of("GlobalShortcuts.CreateSession").size(), 2u);  // none for an empty set
}

TEST_F(PortalShortcuts, TheDesktopSayingNo) {
    struct Case {
        const char* what;
        json scenario;
        const char* error;
    };
    const Case cases[] = {
        {"dialog cancelled", {{"global_shortcuts", 1}, {"responses", {{"GlobalShortcuts.BindShortcuts", 1}}}},
         "BindShortcuts: the request was cancelled in the desktop's dialog"},
        {"session refused", {{"global_shortcuts", 1}, {"responses", {{"GlobalShortcuts.CreateSession", 2}}}},
         "CreateSession: the desktop refused the request"},
        {"one combination left out", {{"global_shortcuts", 1}, {"unbound", {"CTRL+ALT+t"}}},
         "the desktop did not bind Ctrl+Alt+T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn standin(c.scenario);
        portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
        ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", nullptr).ok());
        ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+Y", nullptr).ok());
        auto bound = shortcuts.wait_bound(10s);
        ASSERT_FALSE(bound.ok());
        EXPECT_EQ(bound.error().message, c.error);
        // Still the app's registrations: a later change tries again.
        EXPECT_TRUE(shortcuts.is_registered("Ctrl+Alt+T").value());
    }
}

TEST_F(PortalShortcuts, ASessionTheDesktopClosesIsMadeAgain) {
    StandIn standin(json{{"global_shortcuts", 1}, {"shortcuts_in_create", true}});
    portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
    Heard heard;
    ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", heard.listener()).ok());
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());
    standin.control("CloseSessions");
    ASSERT_TRUE(spin_until([&] { return standin.calls_of("GlobalShortcuts.CreateSession").size() == 2; }, 10s));
    ASSERT_TRUE(shortcuts.wait_bound(10s).ok());
    standin.control("Activate", g_variant_new("(s)", "CTRL+ALT+t"));
    ASSERT_TRUE(spin_until([&] { return !heard.events.empty(); }));
    EXPECT_EQ(heard.events[0], "Ctrl+Alt+T Pressed");
}

TEST_F(PortalShortcuts, QuittingDoesNotWaitForAnOpenDialog) {
    StandIn standin(json{{"global_shortcuts", 2}, {"silent", {"GlobalShortcuts.BindShortcuts"}}});
    {
        portal::PortalGlobalShortcuts shortcuts(main_, connect_bus);
        ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Alt+T", nullptr).ok());
        ASSERT_TRUE(spin_until([&] { return !standin.calls_of("GlobalShortcuts.BindShortcuts").empty(); }, 10s));
    }  // gone while the desktop still asks the user (the test's time limit would catch a wait)
    EXPECT_EQ(standin.calls_of("Request.Close").size(), 1u);
}

TEST(PortalShortcutsCancelKey, EscapeIsNotTakenThroughThePortal) {
    GlibMainThread main;
    portal::PortalGlobalShortcuts shortcuts(main, [] { return Result<std::shared_ptr<portal::PortalBus>>(
                                                          make_error("no bus in this test")); });
    auto held = shortcuts.hold_cancel_key([] {});
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().message, portal::PortalGlobalShortcuts::kNoCancelKey);
    // Not a registration either.
    EXPECT_FALSE(shortcuts.is_registered("Escape").ok());
}

// ---------------------------------------------------------------------------
// Keys through the RemoteDesktop portal

class MemoryGrants : public portal::GrantStore {
public:
    explicit MemoryGrants(std::optional<std::string>* slot) : slot_(slot) {}
    std::optional<std::string> load() override { return *slot_; }
    void save(const std::string& token) override { *slot_ = token; }

private:
    std::optional<std::string>* slot_;
};

constexpr std::uint32_t kControlL = 0xffe3, kShiftL = 0xffe1;
const std::vector<automation::KeyChord> kCopy = {{{kControlL}, 'c'}};

// The keys the stand-in received, as "code down" / "code up".
std::vector<std::string> keys_of(StandIn& standin) {
    std::vector<std::string> out;
    for (auto& c : standin.calls_of("RemoteDesktop.NotifyKeyboardKeycode"))
        out.push_back(std::to_string(c["key"].get<int>()) + (c["state"] == 1 ? " down" : " up"));
    return out;
}

TEST(PortalKeys, OneSessionPerRunWithAPersistentGrant) {
    PrivateBus bus;
    StandIn standin(json{{"remote_desktop", 2}, {"restore_token", "grant-2"}});
    std::optional<std::string> grant = "grant-1";
    portal::PortalKeyInjector keys(connect_bus, std::make_unique<MemoryGrants>(&grant));  // version asked

    auto sent = keys.send(kCopy);
    ASSERT_EQ(sent.kind, automation::StepOutcome::Kind::Ok) << sent.detail;
    const auto select = standin.calls_of("RemoteDesktop.SelectDevices");
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0]["options"], json({{"types", 1}, {"persist_mode", 2}, {"restore_token", "grant-1"}}));
    EXPECT_EQ(grant, "grant-2");  // the spent token replaced by the new one

    // Modifiers the user may hold are released first; then Ctrl+C by position.
    auto pressed = keys_of(standin);
    ASSERT_GE(pressed.size(), 4u);
    const std::vector<std::string> chord(pressed.end() - 4, pressed.end());
    EXPECT_EQ(chord, (std::vector<std::string>{"29 down", "46 down", "46 up", "29 up"}));
    const std::vector<std::string> guard(pressed.begin(), pressed.end() - 4);
    for (const auto& k : guard) EXPECT_NE(k.find(" up"), std::string::npos) << k;
    for (const char* held : {"56 up", "100 up", "125 up", "42 up"})
        EXPECT_NE(std::find(guard.begin(), guard.end(), held), guard.end()) << held;
    EXPECT_EQ(std::find(guard.begin(), guard.end(), "29 up"), guard.end());  // Ctrl is the chord's

    // Shift+Insert: the second send reuses the session.
    sent = keys.send({{{kShiftL}, 0xff63}});
    ASSERT_EQ(sent.kind, automation::StepOutcome::Kind::Ok) << sent.detail;
    EXPECT_EQ(standin.calls_of("RemoteDesktop.CreateSession").size(), 1u);
    EXPECT_EQ(standin.calls_of("RemoteDesktop.Start").size(), 1u);
    pressed = keys_of(standin);
    EXPECT_EQ(std::vector<std::string>(pressed.end() - 4, pressed.end()),
              (std::vector<std::string>{"42 down", "110 down", "110 up", "42 up"}));
}

TEST(PortalKeys, NoPersistenceBeforeVersionTwo) {
    PrivateBus bus;
    StandIn standin(json{{"remote_desktop", 1}, {"restore_token", "unexpected"}});
    std::optional<std::string> grant = "grant-1";
    portal::PortalKeyInjector keys(connect_bus, std::make_unique<MemoryGrants>(&grant), 1);
    ASSERT_EQ(keys.send(kCopy).kind, automation::StepOutcome::Kind::Ok);
    const auto select = standin.calls_of("RemoteDesktop.SelectDevices");
    ASSERT_EQ(select.size(), 1u);
    EXPECT_EQ(select[0]["options"], json({{"types", 1}}));
    EXPECT_EQ(grant, "grant-1");
}

TEST(PortalKeys, TheDesktopSayingNoHoldsForTheRun) {
    struct Case {
        const char* what;
        json responses;
        json extra;
        const char* message;
    };
    const Case cases[] = {
        {"dialog cancelled", {{"RemoteDesktop.Start", 1}}, json::object(),
         "Synthesized keys need the desktop's permission to control the keyboard, and it was not given (restart "
         "LumoTranslate to be asked again)"},
        {"dialog refused", {{"RemoteDesktop.Start", 2}}, json::object(),
         "The desktop refused LumoTranslate control of the keyboard (RemoteDesktop portal)"},
        {"session refused", {{"RemoteDesktop.CreateSession", 2}}, json::object(),
         "The desktop refused LumoTranslate control of the keyboard (RemoteDesktop portal)"},
        {"no keyboard given", json::object(), {{"devices", 2}},
         "The desktop gave LumoTranslate no keyboard to control (RemoteDesktop portal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus bus;
        json scenario = {{"remote_desktop", 2}, {"responses", c.responses}};
        scenario.update(c.extra);
        StandIn standin(scenario);
        std::optional<std::string> grant;
        portal::PortalKeyInjector keys(connect_bus, std::make_unique<MemoryGrants>(&grant), 2);
        for (int i = 0; i < 2; ++i) {
            auto sent = keys.send(kCopy);
            EXPECT_EQ(sent.kind, automation::StepOutcome::Kind::Unavailable);
            EXPECT_EQ(sent.detail, c.message);
        }
        // Asked once: no dialog at every shortcut.
        EXPECT_EQ(standin.calls_of("RemoteDesktop.CreateSession").size(), 1u);
        EXPECT_TRUE(keys_of(standin).empty());
        EXPECT_FALSE(grant.has_value());
    }
}

TEST(PortalKeys, ASessionTheDesktopClosedIsStartedAgain) {
    PrivateBus bus;
    StandIn standin(json{{"remote_desktop", 2}});
    portal::PortalKeyInjector keys(connect_bus, nullptr, 2);
    ASSERT_EQ(keys.send(kCopy).kind, automation::StepOutcome::Kind::Ok);
    standin.control("CloseSessions");
    auto sent = keys.send(kCopy);
    ASSERT_EQ(sent.kind, automation::StepOutcome::Kind::Ok) << sent.detail;
    EXPECT_EQ(standin.calls_of("RemoteDesktop.CreateSession").size(), 2u);
    auto pressed = keys_of(standin);
    EXPECT_EQ(std::vector<std::string>(pressed.end() - 4, pressed.end()),
              (std::vector<std::string>{"29 down", "46 down", "46 up", "29 up"}));
}

TEST(PortalKeys, NoPortalIsAFailureNotAHang) {
    PrivateBus bus;
    portal::PortalKeyInjector keys(connect_bus, nullptr, 2);
    auto sent = keys.send(kCopy);
    EXPECT_EQ(sent.kind, automation::StepOutcome::Kind::Failed);
    EXPECT_NE(sent.detail.find("CreateSession"), std::string::npos) << sent.detail;
}

}  // namespace
}  // namespace quillbox::test
