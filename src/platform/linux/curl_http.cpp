#include "platform/linux/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "shell/identity.h"

namespace quillbox {

struct CurlHttpClient::Transfer {
    HttpHandle handle = 0;
    HttpRequest request;
    HttpDone done;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpResponse response;
    std::size_t received = 0;  // body bytes so far, after decompression
    bool too_large = false;    // the body passed request.max_bytes
    bool head_sent = false;    // a stream's head went to its sink
    char errbuf[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

using Transfer = CurlHttpClient::Transfer;

// curl hands over the decoded body, so a small compressed answer that
// unpacks to gigabytes stops here too. Answering less than was given aborts.
void send_head(Transfer& t) {
    if (t.head_sent || !t.request.stream) return;
    t.head_sent = true;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (t.request.stream->head) t.request.stream->head(status, t.response.headers);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    if (len > t->request.max_bytes - std::min(t->received, t->request.max_bytes)) {
        t->too_large = true;
        return 0;
    }
    t->received += len;
    if (t->request.stream) {
        send_head(*t);
        if (t->request.stream->data) t->request.stream->data(std::string_view(data, len));
    } else {
        t->response.body.append(data, len);
    }
    return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    // Each response (a redirect, a 100 Continue) starts with its status line:
    // only the last response's headers count.
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();
        return size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return size * n;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    auto [it, inserted] = t->response.headers.emplace(name, value);
    if (!inserted) it->second += ", " + value;
    return size * n;
}

// "8 MB", "1 MB", "4096 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

Error transfer_error(CURLcode code, const Transfer& t) {
    if (t.too_large) return make_error("The answer is larger than " + size_text(t.request.max_bytes), ErrorKind::too_large);
    std::string detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    switch (code) {
        // Only http and https are allowed, also after a redirect
        // (CURLOPT_REDIR_PROTOCOLS_STR): a Location elsewhere ends here.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: {
            // The refused redirect's headers are the last ones kept.
            auto location = t.response.headers.find("location");
            if (location != t.response.headers.end())
                return make_error("Only http and https addresses can be requested: redirected to " + location->second,
                                  ErrorKind::bad_url);
            return make_error("Only http and https addresses can be requested: " + detail, ErrorKind::bad_url);
        }
        case CURLE_OPERATION_TIMEDOUT:
            return make_error("Request timed out after " + std::to_string(t.request.timeout_ms) + " ms", ErrorKind::timeout);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return make_error("Connection failed: " + detail, ErrorKind::connect);
        default:
            return make_error("Request failed: " + detail, ErrorKind::other);
    }
}

Error cancelled_error() { return make_error("Request cancelled", ErrorKind::cancelled); }

bool setup(Transfer& t) {
    CURL* e = t.easy = curl_easy_init();
    if (!e) return false;
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, QUILLBOX_PRODUCT_NAME "/" QUILLBOX_VERSION);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    if (r.timeout_ms > 0 && !r.stream) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.timeout_ms);
    } else if (r.timeout_ms > 0) {
        // A stream may run for long; what is bounded is the wait for the
        // answer and each pause in it (less than a byte a second counts).
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.timeout_ms);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, (r.timeout_ms + 999) / 1000));
    }

    std::string method = r.method;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || r.body) {
        const std::string& body = r.body ? *r.body : std::string();
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
        // POST stays implicit so that a 303 redirect turns it into GET.
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    for (const auto& [name, value] : r.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    return true;
}

}  // namespace

CurlHttpClient::CurlHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    // However many requests the pages start, at most this many connections
    // (and descriptors) are open; the rest wait inside curl.
    curl_multi_setopt(static_cast<CURLM*>(multi_), CURLMOPT_MAX_TOTAL_CONNECTIONS, 64L);
    thread_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    stop_ = true;
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    thread_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpHandle CurlHttpClient::start(HttpRequest request, HttpDone done) {
    const HttpHandle handle = next_++;
    if (auto ok = check_http_request(request); !ok) {
        done(ok.error());
        return handle;
    }
    auto t = std::make_unique<Transfer>();
    t->handle = handle;
    t->request = std::move(request);
    t->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return handle;
}

void CurlHttpClient::cancel(HttpHandle handle) {
    {
        std::lock_guard lock(mutex_);
        cancels_.push_back(handle);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

namespace {
constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;
}  // namespace

void CurlHttpClient::run() {
    CURLM* multi = static_cast<CURLM*>(multi_);
    std::map<HttpHandle, std::unique_ptr<Transfer>> active;

    auto finish = [&](HttpHandle h, Result<HttpResponse> result) {
        auto it = active.find(h);
        if (it == active.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        HttpDone done = std::move(t->done);
        t.reset();
        done(std::move(result));
    };

    while (true) {
        std::vector<std::unique_ptr<Transfer>> incoming;
        std::vector<HttpHandle> cancels;
        {
            std::lock_guard lock(mutex_);
            incoming.swap(incoming_);
            cancels.swap(cancels_);
        }
        for (auto& t : incoming) {
            if (!setup(*t) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                HttpDone done = std::move(t->done);
                done(make_error("Request failed: cannot set up the transfer", ErrorKind::other));
                continue;
            }
            HttpHandle h = t->handle;
            active.emplace(h, std::move(t));
        }
        for (HttpHandle h : cancels) finish(h, cancelled_error());

        if (stop_) {
            while (!active.empty()) finish(active.begin()->first, cancelled_error());
            // Requests that raced with shutdown.
            std::vector<std::unique_ptr<Transfer>> late;
            {
                std::lock_guard lock(mutex_);
                late.swap(incoming_);
            }
            for (auto& t : late) t->done(cancelled_error());
            return;
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (!t) continue;
            const CURLcode code = msg->data.result;
            if (code == CURLE_OK) {
                long status = 0;
                curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
                t->response.status = status;
                send_head(*t);  // a stream with an empty body
                HttpResponse response = std::move(t->response);
                finish(t->handle, std::move(response));
            } else {
                Error err = transfer_error(code, *t);
                finish(t->handle, err);
            }
        }
        // Idle, the thread sleeps until start, cancel or shutdown wakes it: a
        // periodic wake-up would cost CPU for the life of the app. curl lowers
        // the wait to its own time-outs while transfers run.
        curl_multi_poll(multi, nullptr, 0, active.empty() ? kIdleWaitMs : 1000, nullptr);
    }
}

}  // namespace quillbox
