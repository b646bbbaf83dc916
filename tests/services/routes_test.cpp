#include <gtest/gtest.h>

#include <optional>

#include "services/routes.h"
#include "support/fake_services.h"

namespace quillbox::test {
namespace {

using test::FakeServices;
using test::RecordingPage;

// Collects the one reply of a call.
struct Call {
    std::shared_ptr<std::optional<Result<Json>>> out = std::make_shared<std::optional<Result<Json>>>();
    int* count = new int(0);
    Reply reply() {
        auto o = out;
        auto c = count;
        return [o, c](Result<Json> r) {
            ++*c;
            o->emplace(std::move(r));
        };
    }
    bool done() const { return out->has_value(); }
    const Result<Json>& result() const { return **out; }
    ~Call() { delete count; }
};

class RoutesTest : public ::testing::Test {
protected:
    RoutesTest() {
        ServiceSet set = fakes.set();
        register_service_routes(router, set);
    }
    Result<Json> call(const std::string& name, const Json& args, PageRef page = nullptr) {
        Call c;
        router.call(name, args, page ? page : settings, c.reply());
        EXPECT_TRUE(c.done()) << name;
        EXPECT_EQ(*c.count, 1) << name;
        return c.result();
    }
    FakeServices fakes;
    ServiceRouter router;
    std::shared_ptr<RecordingPage> settings = std::make_shared<RecordingPage>("settings");
};

TEST_F(RoutesTest, EveryRouteThePagesUseIsRegistered) {
    for (const char* name :
         {"clipboard.read_text", "clipboard.write_text", "store.open", "store.get", "store.set", "store.save",
          "credentials.get", "credentials.set", "credentials.delete", "shortcuts.register", "shortcuts.unregister",
          "shortcuts.unregister_all", "shortcuts.is_registered", "http.request", "http.stream", "http.cancel",
          "opener.open_url",
          "autostart.enable", "autostart.disable", "autostart.is_enabled", "config.get",
          "notification.is_permission_granted", "notification.notify"}) {
        EXPECT_TRUE(router.has(name)) << name;
    }
}

TEST_F(RoutesTest, ArgumentErrorsComeBackAsTextsWithoutCallingTheService) {
    auto r = call("clipboard.write_text", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "command clipboard.write_text missing required key text");
    r = call("store.get", {{"file", "settings.json"}, {"key", 5}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("expected a string"), std::string::npos);
    EXPECT_FALSE(call("credentials.set", {{"account", "openai"}}).ok());
    EXPECT_TRUE(fakes.credentials->entries.empty());
}

TEST_F(RoutesTest, ClipboardStoreCredentialsAndLoginItemPassValuesThrough) {
    EXPECT_EQ(call("clipboard.read_text", Json::object()).value(), "");
    EXPECT_EQ(call("clipboard.write_text", {{"text", "héllo"}}).value(), nullptr);
    EXPECT_EQ(call("clipboard.read_text", Json::object()).value(), "héllo");
    // The restore of a flow that never pasted: at once, with `now`.
    EXPECT_TRUE(call("clipboard.save", Json::object()).ok());
    EXPECT_EQ(call("clipboard.write_text", {{"text", "the selection"}}).value(), nullptr);
    EXPECT_FALSE(call("clipboard.restore", {{"now", "yes"}}).ok());
    EXPECT_EQ(call("clipboard.restore", {{"now", true}}).value(), true);
    EXPECT_EQ(fakes.clipboard->restored_now, 1);
    EXPECT_EQ(call("clipboard.read_text", Json::object()).value(), "héllo");
    EXPECT_EQ(call("clipboard.restore", {{"now", true}}).value(), false);

    EXPECT_EQ(call("store.open", {{"file", "settings.json"}}).value(), nullptr);
    EXPECT_EQ(call("store.get", {{"file", "settings.json"}, {"key", "settings"}}).value(), nullptr);
    EXPECT_TRUE(call("store.set", {{"file", "settings.json"}, {"key", "settings"}, {"value", {{"a", 1}}}}).ok());
    EXPECT_TRUE(call("store.save", {{"file", "settings.json"}}).ok());
    EXPECT_EQ(fakes.store->saved["settings.json"]["settings"]["a"], 1);
    EXPECT_FALSE(call("store.open", {{"file", "../settings.json"}}).ok());

    EXPECT_EQ(call("credentials.get", {{"account", "groq"}}).value(), nullptr);
    EXPECT_TRUE(call("credentials.set", {{"account", "groq"}, {"secret", "gsk_abc"}}).ok());
    EXPECT_EQ(call("credentials.get", {{"account", "groq"}}).value(), "gsk_abc");
    EXPECT_TRUE(call("credentials.delete", {{"account", "groq"}}).ok());
    EXPECT_EQ(call("credentials.get", {{"account", "groq"}}).value(), nullptr);
    fakes.credentials->unavailable = "Cannot use the credential store (Secret Service): no service";
    EXPECT_EQ(call("credentials.get", {{"account", "groq"}}).error().message,
              "Cannot use the credential store (Secret Service): no service");

    EXPECT_EQ(call("autostart.is_enabled", Json::object()).value(), false);
    EXPECT_TRUE(call("autostart.enable", Json::object()).ok());
    EXPECT_EQ(call("autostart.is_enabled", Json::object()).value(), true);
    EXPECT_TRUE(call("autostart.disable", Json::object()).ok());
    EXPECT_EQ(call("autostart.is_enabled", Json::object()).value(), false);

    EXPECT_FALSE(call("opener.open_url", {{"url", "javascript:alert(1)"}}).ok());
    EXPECT_TRUE(call("opener.open_url", {{"url", "https://console.groq.com/keys"}}).ok());
    EXPECT_EQ(fakes.opener->opened, std::vector<std::string>{"https://console.groq.com/keys"});
}

TEST_F(RoutesTest, ConfigHasTheShapeThePagesRead) {
    Json c = call("config.get", Json::object()).value();
    EXPECT_TRUE(c["apiRoots"].is_object());
    for (const char* m : {"apiUrl", "domain", "appName", "builtinKey"}) EXPECT_TRUE(c[m].is_string()) << m;
    EXPECT_TRUE(c["keyPages"].is_object());
    EXPECT_EQ(c["appName"], "LumoTranslate");
    EXPECT_EQ(c["warnings"], Json::array());
}

TEST_F(RoutesTest, ShortcutEventsGoToTheRegisteringPageWithTheTextAsRegistered) {
    auto popup = std::make_shared<RecordingPage>("popup");
    ASSERT_TRUE(call("shortcuts.register", {{"accelerator", "CmdOrCtrl+Alt+T"}}, settings).ok());
    EXPECT_EQ(call("shortcuts.is_registered", {{"accelerator", "Control+Alt+t"}}).value(), true);
    // A second owner of the same keys; its unregister leaves the first one's.
    ASSERT_TRUE(call("shortcuts.register", {{"accelerator", "Ctrl+Alt+T"}}, popup).ok());
    ASSERT_TRUE(call("shortcuts.unregister", {{"accelerator", "Ctrl+Alt+T"}}, popup).ok());
    EXPECT_EQ(call("shortcuts.is_registered", {{"accelerator", "Ctrl+Alt+T"}}).value(), true);

    ASSERT_TRUE(fakes.shortcuts->press("Ctrl+Alt+T", ShortcutState::Pressed));
    ASSERT_TRUE(fakes.shortcuts->press("Ctrl+Alt+T", ShortcutState::Released));
    EXPECT_EQ(settings->messages(),
              (std::vector<Json>{{{"type", "shortcut"}, {"accelerator", "CmdOrCtrl+Alt+T"}, {"state", "Pressed"}},
                                 {{"type", "shortcut"}, {"accelerator", "CmdOrCtrl+Alt+T"}, {"state", "Released"}}}));
    EXPECT_TRUE(popup->messages().empty());

    auto bad = call("shortcuts.register", {{"accelerator", "Ctrl+Nope"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("Ctrl+Nope"), std::string::npos);

    fakes.shortcuts->hold_elsewhere("Ctrl+Alt+P");
    auto held = call("shortcuts.register", {{"accelerator", "Ctrl+Alt+P"}});
    ASSERT_FALSE(held.ok());
    EXPECT_NE(held.error().message.find("in use"), std::string::npos);
    EXPECT_EQ(held.error().kind, ErrorKind::in_use);

    EXPECT_TRUE(call("shortcuts.unregister_all", Json::object()).ok());
    EXPECT_EQ(call("shortcuts.is_registered", {{"accelerator", "Ctrl+Alt+T"}}).value(), false);
}

TEST_F(RoutesTest, AShortcutOutlivesThePageThatRegisteredItUntilReplaced) {
    auto old_page = std::make_shared<RecordingPage>("settings");
    ASSERT_TRUE(call("shortcuts.register", {{"accelerator", "Ctrl+Alt+T"}}, old_page).ok());
    old_page->destroy();
    EXPECT_EQ(call("shortcuts.is_registered", {{"accelerator", "Ctrl+Alt+T"}}).value(), true);

    // The new page's register procedure: unregister, then register.
    ASSERT_TRUE(call("shortcuts.unregister", {{"accelerator", "Ctrl+Alt+T"}}, settings).ok());
    ASSERT_TRUE(call("shortcuts.register", {{"accelerator", "Ctrl+Alt+T"}}, settings).ok());
    fakes.shortcuts->press("Ctrl+Alt+T");
    EXPECT_EQ(settings->messages().size(), 1u);
    EXPECT_TRUE(old_page->messages().empty());
}

Json http_args(const std::string& id) {
    return {{"id", id},        {"method", "POST"}, {"url", "http://127.0.0.1:9/v1/chat/completions"},
            {"headers", {{"Authorization", "Bearer k"}}}, {"body", "{}"}, {"timeoutMs", 600000}};
}

TEST_F(RoutesTest, HttpRequestPassesTheRequestAndTheAnswerThrough) {
    Call c;
    router.call("http.request", http_args("r1"), settings, c.reply());
    ASSERT_FALSE(c.done());
    auto pending = fakes.http->pending();
    ASSERT_EQ(pending.size(), 1u);
    const HttpRequest& req = pending[0].second;
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url, "http://127.0.0.1:9/v1/chat/completions");
    EXPECT_EQ(req.body, std::optional<std::string>("{}"));
    EXPECT_EQ(req.timeout_ms, 600000);
    EXPECT_EQ(req.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer k"}}));

    HttpResponse resp{429, {{"retry-after", "2"}}, "bad \xFF bytes"};
    ASSERT_TRUE(fakes.http->complete(pending[0].first, resp));
    ASSERT_TRUE(c.done());
    EXPECT_EQ(c.result().value(),
              (Json{{"status", 429}, {"headers", {{"retry-after", "2"}}}, {"body", "bad \xEF\xBF\xBD bytes"}}));
}

TEST_F(RoutesTest, HttpCancelIsKeyedByPageAndId) {
    auto popup = std::make_shared<RecordingPage>("popup");
    Call a, b;
    router.call("http.request", http_args("r1"), settings, a.reply());
    router.call("http.request", http_args("r1"), popup, b.reply());  // same id, other page
    ASSERT_EQ(fakes.http->pending().size(), 2u);

    EXPECT_TRUE(call("http.cancel", {{"id", "r1"}}, popup).ok());
    ASSERT_TRUE(b.done());
    EXPECT_EQ(b.result().error().kind, ErrorKind::cancelled);
    EXPECT_FALSE(a.done());

    // The same id again on one page while it is in flight is refused.
    Call dup;
    router.call("http.request", http_args("r1"), settings, dup.reply());
    ASSERT_TRUE(dup.done());
    EXPECT_FALSE(dup.result().ok());
    EXPECT_FALSE(a.done());

    // Once finished, the id is free and a cancel does nothing to others.
    ASSERT_TRUE(fakes.http->complete(fakes.http->pending()[0].first, HttpResponse{200, {}, "ok"}));
    EXPECT_EQ(a.result().value()["body"], "ok");
}

TEST_F(RoutesTest, ACancelThatOvertakesItsRequestStillCancelsIt) {
    EXPECT_TRUE(call("http.cancel", {{"id", "r7"}}).ok());
    auto r = call("http.request", http_args("r7"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
    EXPECT_TRUE(fakes.http->pending().empty());
    EXPECT_TRUE(fakes.http->started().empty());
}

// 2,000 requests at once from one page never hold 2,000 transfers (each one
// a descriptor): sixteen run, the rest wait their turn.
TEST_F(RoutesTest, EachPageRunsAtMostSixteenRequestsAndQueuesTheRest) {
    auto popup = std::make_shared<RecordingPage>("popup");
    std::vector<std::unique_ptr<Call>> calls;
    for (int i = 0; i < 1016; ++i) {
        calls.push_back(std::make_unique<Call>());
        router.call("http.request", http_args("r" + std::to_string(i)), settings, calls.back()->reply());
    }
    EXPECT_EQ(fakes.http->pending().size(), 16u);
    EXPECT_EQ(fakes.http->started().size(), 16u);
    // Past the queue's length: refused at once, with the reason.
    Call refused;
    router.call("http.request", http_args("over"), settings, refused.reply());
    ASSERT_TRUE(refused.done());
    EXPECT_EQ(refused.result().error().message, "Too many requests at once: 1000 are waiting already");
    // Another page has places of its own.
    Call other;
    router.call("http.request", http_args("p1"), popup, other.reply());
    EXPECT_EQ(fakes.http->pending().size(), 17u);

    // A waiting request that is cancelled ends at once and never starts.
    EXPECT_TRUE(call("http.cancel", {{"id", "r16"}}).ok());
    ASSERT_TRUE(calls[16]->done());
    EXPECT_EQ(calls[16]->result().error().kind, ErrorKind::cancelled);

    // Each answer lets the next waiting request start, in order.
    for (auto pending = fakes.http->pending(); !pending.empty(); pending = fakes.http->pending()) {
        ASSERT_LE(pending.size(), 17u);
        ASSERT_TRUE(fakes.http->complete(pending.front().first, HttpResponse{200, {}, "ok"}));
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(calls[i]->done());
    }
    EXPECT_EQ(calls[17]->result().value()["body"], "ok");
    // The cancelled one was skipped: 1016 asked, 1015 started, plus the other page's.
    EXPECT_EQ(fakes.http->started().size(), 1016u);
    // And nothing waits any more: a new request starts at once.
    Call later;
    router.call("http.request", http_args("later"), settings, later.reply());
    EXPECT_EQ(fakes.http->started().size(), 1017u);
}

// A streamed answer reaches the page that asked as pushes: its head, its
// pieces as text (a character split between pieces waits for its end), then
// one end or error.
TEST_F(RoutesTest, AStreamIsPushedToThePageThatAskedInOrder) {
    auto popup = std::make_shared<RecordingPage>("popup");
    const Json args = {{"id", "s1"}, {"method", "POST"}, {"url", "https://example.test/v1/chat"},
                       {"headers", Json::object()}, {"body", "{}"}, {"timeoutMs", 30000}, {"maxBytes", 1000000}};
    EXPECT_EQ(call("http.stream", args).value(), nullptr);  // taken: answered at once
    auto pending = fakes.http->pending();
    ASSERT_EQ(pending.size(), 1u);
    const HttpRequest& req = pending[0].second;
    ASSERT_TRUE(req.stream);
    EXPECT_EQ(req.max_bytes, 1000000u);
    req.stream->head(200, {{"content-type", "text/event-stream"}});
    const std::string e_acute = "\xc3\xa9";
    req.stream->data("data: caf" + e_acute.substr(0, 1));
    req.stream->data(e_acute.substr(1) + "\n\n");
    req.stream->data("\xff");  // not UTF-8 at all
    ASSERT_TRUE(fakes.http->complete(pending[0].first, HttpResponse{200, {}, ""}));

    std::vector<Json> payloads;
    for (const Json& m : settings->messages()) {
        EXPECT_EQ(m["type"], "event");
        EXPECT_EQ(m["event"], "http-stream");
        payloads.push_back(m["payload"]);
    }
    EXPECT_TRUE(popup->messages().empty());
    ASSERT_EQ(payloads.size(), 5u);
    EXPECT_EQ(payloads[0], (Json{{"id", "s1"}, {"kind", "head"}, {"status", 200},
                                 {"headers", {{"content-type", "text/event-stream"}}}}));
    EXPECT_EQ(payloads[1], (Json{{"id", "s1"}, {"kind", "data"}, {"text", "data: caf"}}));
    EXPECT_EQ(payloads[2], (Json{{"id", "s1"}, {"kind", "data"}, {"text", "\u00e9\n\n"}}));
    EXPECT_EQ(payloads[3], (Json{{"id", "s1"}, {"kind", "data"}, {"text", "\ufffd"}}));
    EXPECT_EQ(payloads[4], (Json{{"id", "s1"}, {"kind", "end"}}));
}

TEST_F(RoutesTest, AStreamThatFailsOrIsCancelledEndsWithOneError) {
    const Json args = {{"id", "s2"}, {"url", "https://example.test/"}, {"timeoutMs", 1000}};
    EXPECT_EQ(call("http.stream", args).value(), nullptr);
    EXPECT_EQ(call("http.cancel", {{"id", "s2"}}).value(), nullptr);
    ASSERT_EQ(settings->messages().size(), 1u);
    EXPECT_EQ(settings->messages()[0]["payload"],
              (Json{{"id", "s2"}, {"kind", "error"}, {"error", "Request cancelled"}, {"code", "cancelled"}}));

    // Refused up front: the call's own answer says so and nothing is pushed.
    EXPECT_FALSE(call("http.stream", {{"id", "s3"}, {"url", "file:///etc/passwd"}}).ok());
    EXPECT_FALSE(call("http.stream", {{"id", "s4"}, {"url", "https://x.test/"}, {"maxBytes", "many"}}).ok());
    EXPECT_EQ(settings->messages().size(), 1u);
}

TEST_F(RoutesTest, HttpArgumentErrors) {
    Json args = http_args("r1");
    args["headers"] = {{"X-Num", 5}};
    EXPECT_FALSE(call("http.request", args).ok());
    args = http_args("r1");
    args["timeoutMs"] = -1;
    EXPECT_FALSE(call("http.request", args).ok());
    args = http_args("r1");
    args["url"] = "file:///etc/passwd";
    auto r = call("http.request", args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::bad_url);  // refused before any transfer: not asked again
    EXPECT_TRUE(fakes.http->pending().empty());
}

TEST_F(RoutesTest, NotificationServiceAnswers) {
    EXPECT_EQ(call("notification.is_permission_granted", Json::object()).value(), true);
    EXPECT_TRUE(call("notification.notify", {{"title", "T"}, {"body", "B"}}).ok());
    EXPECT_EQ(fakes.notification->sent.size(), 1u);
}

}  // namespace
}  // namespace quillbox::test
