// HTTP for the pages: many requests at once, none on the main loop. A request
// refused up front completes at once on the caller's thread; every other one
// completes on the client's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace quillbox {

// Where a streamed answer goes as it arrives, on the client's thread: the
// status and headers once, before any body bytes; then the bytes as they come.
struct HttpStreamSink {
    std::function<void(long status, const std::map<std::string, std::string>& headers)> head;
    std::function<void(std::string_view bytes)> data;
};

// The largest answer a page is given, counted after decompression: far more
// than any translation, and small enough that no answer can swamp the app.
inline constexpr std::size_t kMaxHttpBody = 8u << 20;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Kept: the whole transfer's bound. Streamed: the bound of the wait for the
    // answer and of each pause within it. 0: none.
    long timeout_ms = 0;
    // The answer past this many bytes (after decompression) is cut off with a
    // too_large error.
    std::size_t max_bytes = kMaxHttpBody;
    // Set: the body goes to the sink as it arrives and the response's body stays empty.
    std::shared_ptr<HttpStreamSink> stream;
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
    // connect, timeout, cancelled, too_large or other. A decoded body larger
    // than request.max_bytes (kMaxHttpBody unless lowered) ends the transfer
    // with "The answer is larger than 8 MB" (too_large).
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
// The same, taking the text over: valid text is returned without a copy.
std::string sanitize_utf8(std::string&& bytes);

}  // namespace quillbox
