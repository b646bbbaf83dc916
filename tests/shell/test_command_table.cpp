// The twelve commands as the page reaches them: names, argument decoding, results.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "main/command_table.h"
#include "tests/shell/fake_window_service.h"

namespace quillbox::test {
namespace {

class RecordingAutomation final : public DesktopAutomation {
public:
    std::mutex mutex;
    std::vector<std::string> calls;
    Result<Selection> copy_result = Selection::primary;
    Result<bool> terminal_result = false;
    Result<TargetApp> get_target_app() override { return note("get_target_app", Result<TargetApp>(TargetApp{"XTerm", true})); }
    Result<std::string> save_active_app() override { return note("save_active_app", std::string("Code")); }
    Result<Selection> simulate_copy() override { return note("simulate_copy", copy_result); }
    Result<void> simulate_paste() override { return note("simulate_paste", Result<void>()); }
    Result<bool> simulate_terminal_replace() override { return note("simulate_terminal_replace", terminal_result); }
    void start_app_monitor() override { (void)note("start_app_monitor", 0); }

private:
    template <class T>
    T note(const std::string& name, T value) {
        std::lock_guard lock(mutex);
        calls.push_back(name);
        return value;
    }
};

class RecordingSounds final : public SoundCues {
public:
    std::mutex mutex;
    std::vector<std::string> played;
    void play(const std::string& type) override {
        std::lock_guard lock(mutex);
        played.push_back(type);
    }
};

class CommandTableTest : public ::testing::Test {
protected:
    WorkerPool pool{4};
    CommandChannel channel{pool};
    test::FakeWindowService windows;
    RecordingAutomation automation;
    RecordingSounds sounds;

    void SetUp() override { register_host_commands(channel, windows, automation, sounds); }

    Result<Json> call(const std::string& name, const Json& args = Json::object()) {
        std::promise<Result<Json>> done;
        auto future = done.get_future();
        channel.dispatch(name, args, [&done](Result<Json> r) { done.set_value(std::move(r)); });
        return future.get();
    }
};

TEST_F(CommandTableTest, EveryCommandIsRoutedToItsBody) {
    struct Case {
        const char* name;
        Json expected;
        const char* effect;  // what the fakes record
    };
    const Case cases[] = {
        {"show_settings_window", nullptr, "create settings"},
        {"hide_settings_window", nullptr, "hide settings"},
        {"show_popup", nullptr, "create popup"},
        {"hide_popup", nullptr, "hide popup"},
        {"show_loading", nullptr, "create loading"},
        {"hide_loading", nullptr, "hide loading"},
        {"get_target_app", {{"name", "XTerm"}, {"terminal", true}}, "get_target_app"},
        {"save_active_app", "Code", "save_active_app"},
        {"simulate_copy", {{"selection", "primary"}}, "simulate_copy"},
        {"simulate_paste", nullptr, "simulate_paste"},
        {"simulate_terminal_replace", {{"pasted", false}}, "simulate_terminal_replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = call(c.name);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value(), c.expected);
        const bool in_windows = std::find(windows.log.begin(), windows.log.end(), c.effect) != windows.log.end();
        const bool in_automation =
            std::find(automation.calls.begin(), automation.calls.end(), c.effect) != automation.calls.end();
        EXPECT_TRUE(in_windows || in_automation) << c.effect;
    }
    auto r = call("play_sound", {{"soundType", "error"}});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(sounds.played, std::vector<std::string>{"error"});
    EXPECT_EQ(channel.size(), 12u);
}

TEST_F(CommandTableTest, UnknownNamesFailAndChangeNothing) {
    for (const char* name : {"Show_Popup", "SHOW_POPUP", "show-popup", "open_settings", ""}) {
        SCOPED_TRACE(name);
        auto r = call(name);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find(name), std::string::npos);
    }
    EXPECT_TRUE(windows.log.empty());
    EXPECT_TRUE(automation.calls.empty());
}

TEST_F(CommandTableTest, ArgumentErrorsNameCommandAndMember) {
    auto missing = call("play_sound", Json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("play_sound"), std::string::npos);
    EXPECT_NE(missing.error().message.find("soundType"), std::string::npos);

    auto wrong = call("play_sound", {{"soundType", 5}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("soundType"), std::string::npos);
    EXPECT_NE(wrong.error().message.find("play_sound"), std::string::npos);
    EXPECT_NE(wrong.error().message.find("string"), std::string::npos);

    auto bad_x = call("show_loading", {{"x", "left"}, {"y", 4}});
    ASSERT_FALSE(bad_x.ok());
    EXPECT_NE(bad_x.error().message.find("`x`"), std::string::npos);
    EXPECT_NE(bad_x.error().message.find("show_loading"), std::string::npos);
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(windows.log.empty());
}

TEST_F(CommandTableTest, MembersACommandDoesNotReadAreNeverInspected) {
    auto r = call("show_popup", {{"x", "not a number"}, {"soundType", 7}});
    EXPECT_TRUE(r.ok());
    auto loading = call("show_loading", Json::object());
    ASSERT_TRUE(loading.ok());
    ASSERT_TRUE(windows.windows.count("loading"));
    EXPECT_TRUE(windows.windows["loading"].spec.centered);
    EXPECT_FALSE(windows.windows["loading"].spec.position.has_value());
}

TEST_F(CommandTableTest, CopyNamesWhereTheSelectionIs) {
    const std::pair<Selection, Json> cases[] = {
        {Selection::clipboard, {{"selection", "clipboard"}}},
        {Selection::primary, {{"selection", "primary"}}},
        {Selection::none, {{"selection", nullptr}}},
        {Selection::none_clipboard_replaced, {{"selection", nullptr}, {"clipboardReplaced", true}}}};
    for (const auto& [selection, expected] : cases) {
        automation.copy_result = selection;
        auto r = call("simulate_copy");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), expected);
    }
}

TEST_F(CommandTableTest, CommandErrorsReachThePageUnchanged) {
    automation.copy_result = make_error("Accessibility permission required");
    auto r = call("simulate_copy");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Accessibility permission required");
}

}  // namespace
}  // namespace quillbox::test
