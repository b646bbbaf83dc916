#include <gtest/gtest.h>

#include "services/http_client.h"
#include "shell/json.h"

namespace quillbox::test {
namespace {

TEST(HttpChecks, RefusesWhatWouldReachTheWireUnchecked) {
    auto req = [](std::string method, std::string url, std::string hname = "Accept", std::string hvalue = "x") {
        HttpRequest r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.headers = {{hname, hvalue}};
        return r;
    };
    EXPECT_TRUE(check_http_request(req("POST", "https://api.example.com/v1/chat")).ok());
    EXPECT_TRUE(check_http_request(req("GET", "HTTP://127.0.0.1:9/x")).ok());

    const HttpRequest bad[] = {
        req("GET", "file:///etc/passwd"),
        req("GET", "ftp://example.com"),
        req("GET", "gopher://127.0.0.1"),
        req("GET", "http://example.com/a b"),
        req("GET\r\nX-Evil: 1", "http://example.com"),
        req("", "http://example.com"),
        req("GET", "http://example.com", "X-A\r\nX-B", "1"),
        req("GET", "http://example.com", "", "1"),
        req("GET", "http://example.com", "Authorization", "Bearer k\r\nX-Evil: 1"),
    };
    for (const HttpRequest& r : bad) {
        auto result = check_http_request(r);
        EXPECT_FALSE(result.ok()) << r.method << " " << r.url;
        if (!result.ok()) {
            EXPECT_EQ(result.error().kind, ErrorKind::other);
            EXPECT_EQ(result.error().message.find("Bearer"), std::string::npos);  // header values not echoed
        }
    }
}

TEST(HttpChecks, Utf8SanitizingKeepsValidTextAndReplacesTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // truncated sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"ok \xF4\x90\x80\x80", "ok \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(sanitize_utf8(in), out);             // copied
        EXPECT_EQ(sanitize_utf8(std::string(in)), out);  // taken over
    }
    // Valid text taken over keeps its buffer: a large answer is not copied.
    std::string large(1 << 20, 'x');
    const char* buffer = large.data();
    EXPECT_EQ(sanitize_utf8(std::move(large)).data(), buffer);
    Json j = sanitize_utf8(std::string("\x80\x81 ok", 5));
    EXPECT_NO_THROW((void)j.dump());
}

}  // namespace
}  // namespace quillbox::test
