// The running flow: Escape held exactly while a flow runs, cancel passed on
// only then, the tray told of every change.
#include <gtest/gtest.h>

#include <optional>

#include "services/running_flow.h"
#include "support/fake_services.h"

namespace quillbox::test {
namespace {

class RunningFlowTest : public ::testing::Test {
protected:
    RunningFlowTest() { register_flow_routes(router, flow); }

    Result<Json> set(const Json& args, const PageRef& page) {
        std::optional<Result<Json>> out;
        router.call("flow.set_running", args, page, [&](Result<Json> r) { out.emplace(std::move(r)); });
        EXPECT_TRUE(out.has_value());
        return *out;
    }

    std::shared_ptr<FakeShortcuts> shortcuts = std::make_shared<FakeShortcuts>();
    int cancels = 0;
    std::vector<bool> shown;  // what the tray was told, in order
    std::shared_ptr<RunningFlow> flow = std::make_shared<RunningFlow>(
        shortcuts, [this] { ++cancels; }, [this](bool running) { shown.push_back(running); });
    ServiceRouter router;
    std::shared_ptr<RecordingPage> settings = std::make_shared<RecordingPage>("settings");
    std::shared_ptr<RecordingPage> popup = std::make_shared<RecordingPage>("popup");
};

TEST_F(RunningFlowTest, EscapeIsHeldOnlyWhileAFlowRuns) {
    EXPECT_FALSE(shortcuts->cancel_key_held());
    flow->cancel();  // the tray item while nothing runs
    EXPECT_EQ(cancels, 0);

    ASSERT_EQ(set({{"running", true}}, settings).value(), Json(nullptr));
    EXPECT_TRUE(shortcuts->cancel_key_held());
    ASSERT_TRUE(shortcuts->press_cancel_key());
    flow->cancel();
    EXPECT_EQ(cancels, 2);

    ASSERT_TRUE(set({{"running", false}}, settings).ok());
    EXPECT_FALSE(shortcuts->cancel_key_held());
    EXPECT_FALSE(shortcuts->press_cancel_key());
    flow->cancel();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));

    // Reported twice: one change each way, the key held once.
    ASSERT_TRUE(set({{"running", true}}, settings).ok());
    ASSERT_TRUE(set({{"running", true}}, settings).ok());
    ASSERT_TRUE(set({{"running", false}}, settings).ok());
    ASSERT_TRUE(set({{"running", false}}, settings).ok());
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(shortcuts->cancel_key_held());
}

TEST_F(RunningFlowTest, ThePageThatSetItGoingAwayGivesEscapeBack) {
    ASSERT_TRUE(set({{"running", true}}, settings).ok());
    flow->page_gone(popup.get());  // another page: nothing changes
    EXPECT_TRUE(shortcuts->cancel_key_held());
    EXPECT_TRUE(flow->running());
    flow->page_gone(settings.get());
    EXPECT_FALSE(shortcuts->cancel_key_held());
    EXPECT_FALSE(flow->running());
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
}

TEST_F(RunningFlowTest, EscapeHeldByAnotherProgramLeavesTheTrayItem) {
    shortcuts->hold_elsewhere("Escape");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(set({{"running", true}}, settings).ok());
    ASSERT_TRUE(set({{"running", false}}, settings).ok());
    ASSERT_TRUE(set({{"running", true}}, settings).ok());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(shortcuts->cancel_key_held());
    EXPECT_TRUE(flow->running());
    flow->cancel();
    EXPECT_EQ(cancels, 1);
    // Said once, not at every flow.
    EXPECT_EQ(err.find("Escape cannot cancel translations"), err.rfind("Escape cannot cancel translations")) << err;
    EXPECT_NE(err.find("Escape cannot cancel translations"), std::string::npos) << err;
}

TEST_F(RunningFlowTest, ArgumentsAreChecked) {
    for (const Json& args : {Json::object(), Json{{"running", "yes"}}, Json{{"running", 1}}, Json{{"running", nullptr}}}) {
        SCOPED_TRACE(args.dump());
        auto r = set(args, settings);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().message.find("running"), std::string::npos) << r.error().message;
    }
    EXPECT_FALSE(flow->running());
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace quillbox::test
