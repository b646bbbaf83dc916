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

    // Refused addresses say so by their kind (the page does not ask again);
    // a malformed method or header name stays a plain failure.
    const std::pair<HttpRequest, ErrorKind> bad[] = {
        {req("GET", "file:///etc/passwd"), ErrorKind::bad_url},
        {req("GET", "ftp://example.com"), ErrorKind::bad_url},
        {req("GET", "gopher://127.0.0.1"), ErrorKind::bad_url},
        {req("GET", "dict://127.0.0.1:1/"), ErrorKind::bad_url},
        {req("GET", "not a url"), ErrorKind::bad_url},
        {req("GET", ""), ErrorKind::bad_url},
        {req("GET", "http://example.com/a b"), ErrorKind::bad_url},
        // A referer built from a configured domain holding a line break.
        {req("GET", "http://example.com", "HTTP-Referer", "https://example.com\r\nX-Evil: 1"), ErrorKind::bad_url},
        {req("GET", "http://example.com", "Authorization", "Bearer k\r\nX-Evil: 1"), ErrorKind::bad_url},
        {req("GET\r\nX-Evil: 1", "http://example.com"), ErrorKind::other},
        {req("", "http://example.com"), ErrorKind::other},
        {req("GET", "http://example.com", "X-A\r\nX-B", "1"), ErrorKind::other},
        {req("GET", "http://example.com", "", "1"), ErrorKind::other},
    };
    for (const auto& [r, kind] : bad) {
        SCOPED_TRACE(r.method + " " + r.url);
        auto result = check_http_request(r);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, kind);
        EXPECT_EQ(result.error().message.find("Bearer"), std::string::npos);  // header values not echoed
    }
    auto scheme = check_http_request(req("GET", "file:///etc/passwd"));
    EXPECT_EQ(scheme.error().message, "Only http and https addresses can be requested: file:///etc/passwd");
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
