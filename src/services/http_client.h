// HTTP for the pages: many requests at once, none on the main loop. A request
// refused up front completes at once on the caller's thread; every other one
// completes on the client's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace quillbox {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    long timeout_ms = 0;  // 0: none
};

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased; repeated headers joined by ", "
    std::string body;
};

using HttpDone = std::function<void(Result<HttpResponse>)>;
using HttpHandle = std::uint64_t;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // done is called exactly once: with the response, or an error of kind
    // connect, timeout, cancelled or other.
    virtual HttpHandle start(HttpRequest request, HttpDone done) = 0;
    // Completes the request at once with "cancelled"; unknown or finished
    // handles are ignored.
    virtual void cancel(HttpHandle handle) = 0;
};

// Checks what would otherwise reach the wire unchecked: an http(s) URL, a
// method token, header names and values without line breaks.
Result<void> check_http_request(const HttpRequest& request);

// Replaces invalid UTF-8 sequences by U+FFFD, so any body can travel as JSON text.
std::string sanitize_utf8(const std::string& bytes);

}  // namespace quillbox
