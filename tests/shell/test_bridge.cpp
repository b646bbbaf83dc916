// The bridge between pages and host: routing, the wire reply, the event bus.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "shell/bridge.h"

namespace quillbox::test {
namespace {

class RecordingPage final : public PageEndpoint {
public:
    explicit RecordingPage(std::string label) : label_(std::move(label)) {}
    void send(const Json& message) override {
        std::lock_guard lock(mutex_);
        received.push_back(message);
    }
    std::string label() const override { return label_; }
    bool alive() const override { return alive_flag; }
    std::vector<Json> received;
    bool alive_flag = true;

private:
    std::mutex mutex_;
    std::string label_;
};

class BridgeTest : public ::testing::Test {
protected:
    WorkerPool pool{4};
    CommandChannel commands{pool};
    ServiceRouter services;
    EventBus bus;
    Bridge bridge{commands, services, bus, pool};
    std::shared_ptr<RecordingPage> settings = std::make_shared<RecordingPage>("settings");
    std::shared_ptr<RecordingPage> loading = std::make_shared<RecordingPage>("loading");

    void SetUp() override {
        bus.attach(settings);
        bus.attach(loading);
        commands.add("echo_name", [](const Json& args) -> Result<CommandBody> {
            return CommandBody([] { return Result<Json>(Json("echoed")); });
        });
        commands.add("always_fails", [](const Json&) -> Result<CommandBody> {
            return CommandBody([] { return Result<Json>(make_error("Copy failed: boom")); });
        });
        services.add("http.request", [](const Json& args, const PageRef& page, Reply reply) {
            // Replies later, from another thread, with a coded error.
            std::thread([reply, who = page->label()] { reply(make_error("timed out for " + who, ErrorKind::timeout)); }).detach();
        });
    }

    Json send(const std::string& text, const PageRef& from) {
        std::promise<std::string> done;
        auto future = done.get_future();
        bridge.handle(text, from, [&done](std::string reply) { done.set_value(std::move(reply)); });
        return Json::parse(future.get());
    }
};

TEST_F(BridgeTest, CommandsAndServicesAnswerOnTheWire) {
    EXPECT_EQ(send(R"({"kind":"command","name":"echo_name","args":{}})", settings),
              (Json{{"ok", true}, {"value", "echoed"}}));
    EXPECT_EQ(send(R"({"kind":"command","name":"always_fails"})", settings),
              (Json{{"ok", false}, {"error", "Copy failed: boom"}}));
    EXPECT_EQ(send(R"({"kind":"service","name":"http.request","args":{}})", loading),
              (Json{{"ok", false}, {"error", "timed out for loading"}, {"code", "timeout"}}));
}

// Pages act on these exact texts: a rename here breaks them silently.
TEST(BridgeEncode, EveryErrorKindHasItsWireCode) {
    const std::pair<ErrorKind, const char*> cases[] = {
        {ErrorKind::timeout, "timeout"},       {ErrorKind::connect, "connect"}, {ErrorKind::cancelled, "cancelled"},
        {ErrorKind::other, "other"},           {ErrorKind::start, "start"},     {ErrorKind::permission, "permission"},
        {ErrorKind::no_target, "no_target"},   {ErrorKind::keyring_unavailable, "keyring_unavailable"},
        {ErrorKind::keyring_timeout, "keyring_timeout"}, {ErrorKind::in_use, "in_use"}, {ErrorKind::too_large, "too_large"},
        {ErrorKind::desktop_bound, "desktop_bound"}, {ErrorKind::bad_url, "bad_url"},
        {ErrorKind::keyring_locked, "keyring_locked"},
    };
    for (const auto& [kind, code] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Json::parse(Bridge::encode(make_error("failed", kind))),
                  (Json{{"ok", false}, {"error", "failed"}, {"code", code}}));
    }
    // No kind, no code member at all.
    EXPECT_EQ(Json::parse(Bridge::encode(make_error("failed"))), (Json{{"ok", false}, {"error", "failed"}}));
}

TEST_F(BridgeTest, CommandNamesNeverReachServicesAndViceVersa) {
    auto as_command = send(R"({"kind":"command","name":"http.request","args":{}})", settings);
    EXPECT_FALSE(as_command["ok"].get<bool>());
    auto as_service = send(R"({"kind":"service","name":"echo_name","args":{}})", settings);
    EXPECT_FALSE(as_service["ok"].get<bool>());
}

TEST_F(BridgeTest, MalformedMessagesAreRefused) {
    for (const char* text : {"", "not json", "[1,2]", R"({"kind":"command"})", R"({"kind":5,"name":"x"})",
                             R"({"kind":"eval","name":"x"})", R"({"kind":"command","name":"echo_name","args":"x"})",
                             R"({"kind":"command","name":"echo_name","args":[1]})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(send(text, settings)["ok"].get<bool>());
    }
}

TEST_F(BridgeTest, MessagesNestedTooDeeplyAreRefusedWithoutRecursing) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text :
         {R"({"kind":"command","name":"no_such_command","args":{"x":)" + deep + "}}",
          R"({"kind":"emit","name":"translation-result","args":{"payload":)" + deep + "}}",
          R"({"kind":"service","name":"store.set","args":{"file":"s.json","key":"k","value":)" + deep + "}}",
          "[" + deep}) {
        const Json reply = send(text, settings);
        EXPECT_FALSE(reply["ok"].get<bool>());
    }
    EXPECT_EQ(send(R"({"kind":"command","name":"x","args":)" + deep + "}", settings)["error"],
              "Bridge message nested too deeply");
    EXPECT_TRUE(settings->received.empty());  // nothing was emitted
    // Strings may hold any brackets: only nesting counts.
    EXPECT_TRUE(send(R"({"kind":"command","name":"echo_name","args":{"t":")" + std::string(1000, '[') + R"("}})",
                     settings)["ok"].get<bool>());
}

TEST_F(BridgeTest, EmitReachesEveryLivePageIncludingTheEmitter) {
    auto reply = send(R"({"kind":"emit","name":"translation-cancel","args":{}})", loading);
    EXPECT_TRUE(reply["ok"].get<bool>());
    const Json expected = {{"type", "event"}, {"event", "translation-cancel"}};
    ASSERT_EQ(settings->received.size(), 1u);
    EXPECT_EQ(settings->received[0], expected);
    ASSERT_EQ(loading->received.size(), 1u);

    send(R"({"kind":"emit","name":"translation-result","args":{"payload":{"original":"a","translated":"b"}}})", settings);
    EXPECT_EQ(loading->received.back()["payload"], (Json{{"original", "a"}, {"translated", "b"}}));

    // A page that went away receives nothing more.
    loading->alive_flag = false;
    send(R"({"kind":"emit","name":"x","args":{}})", settings);
    EXPECT_EQ(loading->received.size(), 2u);
    EXPECT_EQ(settings->received.size(), 3u);
    bus.detach(loading.get());
    EXPECT_EQ(bus.page_count(), 1u);
}

TEST_F(BridgeTest, InvalidUtf8InResultsIsReplacedNotThrown) {
    commands.add("bad_bytes", [](const Json&) -> Result<CommandBody> {
        return CommandBody([] { return Result<Json>(Json(std::string("ok\xff"))); });
    });
    auto reply = send(R"({"kind":"command","name":"bad_bytes"})", settings);
    EXPECT_EQ(reply["value"], "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quillbox::test
