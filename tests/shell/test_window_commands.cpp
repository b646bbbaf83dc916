// Window commands and the tray menu against a recording window service.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/window_commands.h"
#include "tests/shell/fake_window_service.h"
#include "tray/tray_menu.h"

namespace quillbox::test {
namespace {

using test::FakeWindowService;

TEST(WindowCoordinates, TruncateClampAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        int out;
    } cases[] = {
        {10.9, 10},       {-10.9, -10},     {0.0, 0},           {std::nan(""), 0},
        {3e9, 2147483647}, {-3e9, -2147483647 - 1}, {inf, 2147483647}, {-inf, -2147483647 - 1},
        {2147483647.5, 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(to_window_coordinate(c.in), c.out) << c.in;
}

TEST(ShowLoading, FirstCallCreatesCentredLaterCallsReuse) {
    FakeWindowService w;
    ASSERT_TRUE(show_loading(w, std::nullopt, std::nullopt).ok());
    auto& spec = w.windows["loading"].spec;
    EXPECT_TRUE(spec.centered);
    EXPECT_EQ(spec.width, 180);
    EXPECT_EQ(spec.height, 64);
    EXPECT_FALSE(spec.resizable);
    EXPECT_FALSE(spec.decorations);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.all_workspaces);
    EXPECT_EQ(spec.route, "#/loading");

    w.log.clear();
    ASSERT_TRUE(hide_window(w, "loading").ok());
    ASSERT_TRUE(show_loading(w, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"hide loading", "show loading", "on-top loading"}));
}

TEST(ShowLoading, PositionIsLogicalAtCreationAndPhysicalAfter) {
    FakeWindowService w;
    ASSERT_TRUE(show_loading(w, 100.7, 50.2).ok());
    EXPECT_FALSE(w.windows["loading"].spec.centered);
    EXPECT_EQ(w.windows["loading"].spec.position, std::make_pair(100, 50));
    EXPECT_EQ(w.log, std::vector<std::string>{"create loading"});

    w.log.clear();
    ASSERT_TRUE(show_loading(w, 300, -20).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"move 300,-20 loading", "show loading", "on-top loading"}));

    // Only one coordinate counts as none; a failing move or on-top is ignored.
    w.log.clear();
    w.failing = {"move 1,2 loading", "on-top loading"};
    ASSERT_TRUE(show_loading(w, 5, std::nullopt).ok());
    ASSERT_TRUE(show_loading(w, 1, 2).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"show loading", "on-top loading", "move 1,2 loading",
                                               "show loading", "on-top loading"}));
    w.failing = {"show loading"};
    EXPECT_FALSE(show_loading(w, std::nullopt, std::nullopt).ok());
}

TEST(ShowPopup, SecondShowNeitherRecreatesNorMoves) {
    FakeWindowService w;
    ASSERT_TRUE(show_popup(w).ok());
    auto& spec = w.windows["popup"].spec;
    EXPECT_EQ(spec.title, "Translation");
    EXPECT_EQ(spec.width, 420);
    EXPECT_EQ(spec.height, 450);
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_TRUE(spec.decorations);
    EXPECT_TRUE(spec.centered);
    EXPECT_TRUE(spec.floats);
    w.log.clear();
    ASSERT_TRUE(show_popup(w).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"show popup", "focus popup"}));
    w.failing = {"focus popup"};
    EXPECT_FALSE(show_popup(w).ok());
}

TEST(PrepareFlowWindows, MakesTheMissingOnesHiddenAheadOnce) {
    FakeWindowService w;
    ASSERT_TRUE(show_popup(w).ok());
    w.log.clear();
    ASSERT_TRUE(prepare_flow_windows(w).ok());
    ASSERT_TRUE(prepare_flow_windows(w).ok());
    EXPECT_EQ(w.log, std::vector<std::string>{"create loading"});
    const auto& loading = w.windows["loading"];
    EXPECT_FALSE(loading.visible);
    EXPECT_TRUE(loading.spec.ahead);
    EXPECT_TRUE(loading.spec.centered);
    EXPECT_FALSE(w.windows["popup"].spec.ahead);  // made by its first show

    // A flow then only shows it.
    w.log.clear();
    ASSERT_TRUE(show_loading(w, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"show loading", "on-top loading"}));

    FakeWindowService failing;
    failing.failing = {"create popup"};
    EXPECT_FALSE(prepare_flow_windows(failing).ok());
}

TEST(HideWindow, NeverCreatedIsANoOp) {
    FakeWindowService w;
    for (const char* label : {"settings", "popup", "loading"}) EXPECT_TRUE(hide_window(w, label).ok());
    EXPECT_TRUE(w.log.empty());
}

TEST(ShowSettingsWindow, RestoresShowsFocusesOrRecreates) {
    FakeWindowService w;
    ASSERT_TRUE(show_settings_window(w).ok());
    EXPECT_EQ(w.windows["settings"].spec.height, 500);
    EXPECT_EQ(w.windows["settings"].spec.title, "LumoTranslate");
    EXPECT_EQ(w.log, std::vector<std::string>{"create settings"});

    w.log.clear();
    w.windows["settings"].minimized = true;
    w.failing = {"unminimize settings"};  // ignored
    ASSERT_TRUE(show_settings_window(w).ok());
    EXPECT_EQ(w.log, (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));
    w.failing = {"show settings"};
    EXPECT_FALSE(show_settings_window(w).ok());
}

TEST(TrayMenu, ItemsInOrder) {
    const auto& items = tray_menu_items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "settings");
    EXPECT_EQ(items[0].text, "Settings");
    EXPECT_EQ(items[1].id, "cancel");
    EXPECT_EQ(items[1].text, "Cancel translation");
    EXPECT_EQ(items[2].id, "quit");
    EXPECT_EQ(items[2].text, "Quit");
    // Only the cancel item depends on a running translation.
    EXPECT_FALSE(items[0].while_flow_runs);
    EXPECT_TRUE(items[1].while_flow_runs);
    EXPECT_FALSE(items[2].while_flow_runs);
}

TEST(TrayMenu, CancelCancelsAndNothingElse) {
    FakeWindowService w;
    int quits = 0, cancels = 0;
    handle_tray_choice("cancel", w, [&] { ++quits; }, [&] { ++cancels; });
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(w.log.empty());
    handle_tray_choice("cancel", w, [&] { ++quits; });  // no cancel given: nothing
    handle_tray_choice("settings", w, [] {}, [&] { ++cancels; });
    EXPECT_EQ(cancels, 1);
}

TEST(TrayMenu, SettingsMakesEveryRequestEvenWhenOneFails) {
    FakeWindowService w;
    ASSERT_TRUE(w.create(settings_window_spec(480)).ok());
    w.log.clear();
    w.failing = {"unminimize settings", "show settings"};
    int quits = 0;
    handle_tray_choice("settings", w, [&] { ++quits; });
    EXPECT_EQ(w.log, (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));
    EXPECT_EQ(quits, 0);
}

TEST(TrayMenu, SettingsRecreatesAClosedWindowAt850x500) {
    FakeWindowService w;
    handle_tray_choice("settings", w, [] {});
    ASSERT_TRUE(w.exists("settings"));
    EXPECT_EQ(w.windows["settings"].spec.width, 850);
    EXPECT_EQ(w.windows["settings"].spec.height, 500);
    EXPECT_TRUE(w.windows["settings"].spec.centered);
    EXPECT_TRUE(w.windows["settings"].spec.route.empty());
}

TEST(TrayMenu, QuitQuitsAndOtherIdsDoNothing) {
    FakeWindowService w;
    int quits = 0;
    handle_tray_choice("main", w, [&] { ++quits; });
    handle_tray_choice("Quit", w, [&] { ++quits; });
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(w.log.empty());
    handle_tray_choice("quit", w, [&] { ++quits; });
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(w.log.empty());
}

}  // namespace
}  // namespace quillbox::test
