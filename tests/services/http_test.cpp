#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <zlib.h>

#include "platform/linux/curl_http.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;

// A loopback port that was free a moment ago: bound, read back, closed.
int free_loopback_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// A small HTTP/1.1 server on 127.0.0.1:<free port>. Paths:
//   /echo      201, two X-Custom headers, body echoes the request head and body
//   /redirect  302 to /echo
//   /goto/X    302 to X (any address, also of another scheme)
//   /slow      never answers; notes when the client closes the connection
//   /huge      1 GB of text, streamed; counts the bytes it managed to send
//   /sized/N   N bytes of text
//   /bomb      a gzip answer of about 200 KB that unpacks to 200 MB of zeros
//   /endless-bomb  gzip of zeros, 100 GB unpacked (about 100 MB sent); counts the bytes sent
//   /drip      three chunks of a chunked answer, 300 ms apart
//   /stall     one chunk, then nothing until the client hangs up
class StandInServer {
public:
    StandInServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~StandInServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    bool wait_slow_requests(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return slow_requests_ >= n; });
    }
    // Body bytes the streaming paths sent, once their transfer has ended.
    std::size_t wait_streamed() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 60s, [&] { return streamed_done_; });
        return streamed_;
    }
    bool wait_slow_closed(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return slow_closed_ >= n; });
    }

private:
    void accept_loop() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    void serve(int c) {
        std::string req;
        char buf[4096];
        std::size_t head_end = std::string::npos;
        while ((head_end = req.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return (void)::close(c);
            req.append(buf, n);
        }
        std::size_t length = 0;
        if (auto p = req.find("Content-Length: "); p != std::string::npos) length = std::stoul(req.substr(p + 16));
        while (req.size() < head_end + 4 + length) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, n);
        }
        const std::string path = req.substr(req.find(' ') + 1, req.find(' ', req.find(' ') + 1) - req.find(' ') - 1);
        std::string resp;
        if (path == "/echo") {
            resp = "HTTP/1.1 201 Created\r\nX-Custom: one\r\nx-custom: two\r\nContent-Type: text/plain\r\n"
                   "Content-Length: " + std::to_string(req.size()) + "\r\nConnection: close\r\n\r\n" + req;
        } else if (path == "/redirect") {
            resp = "HTTP/1.1 302 Found\r\nLocation: /echo\r\nX-Only-On-Redirect: 1\r\nContent-Length: 0\r\n\r\n";
        } else if (path.rfind("/goto/", 0) == 0) {
            resp = "HTTP/1.1 302 Found\r\nLocation: " + path.substr(6) + "\r\nContent-Length: 0\r\n\r\n";
        } else if (path == "/slow") {
            {
                std::lock_guard lock(mutex_);
                ++slow_requests_;
            }
            cv_.notify_all();
            pollfd p{c, POLLIN, 0};
            while (!stop_) {
                if (::poll(&p, 1, 50) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) {
                    std::lock_guard lock(mutex_);
                    ++slow_closed_;
                    break;
                }
            }
            cv_.notify_all();
            ::close(c);
            return;
        } else if (path == "/bomb") {
            static const std::string bomb = gzip_of_zeros(200u << 20);
            resp = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                   "\r\nConnection: close\r\n\r\n" + bomb;
        } else if (path.rfind("/sized/", 0) == 0) {
            const std::string body(std::stoul(path.substr(7)), 'x');
            resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        } else if (path == "/huge" || path == "/endless-bomb") {
            return stream(c, path == "/huge");
        } else if (path == "/drip" || path == "/stall") {
            return drip(c, path == "/stall");
        } else {
            resp = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        ::send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
        // Serve a follow-up request on the same connection (after a redirect).
        if (path == "/redirect") return serve(c);
        ::shutdown(c, SHUT_WR);
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
    }

    // One deflate block of 1 MiB of zeros, flushed in full so that it can be
    // repeated: each copy unpacks on its own.
    static std::string zeros_block(z_stream& z, int flush) {
        static const std::string zeros(1u << 20, '\0');
        std::string out(64 << 10, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = zeros.size();
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = out.size();
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    }

    static std::string gzip_of_zeros(std::size_t bytes) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);  // 15 + 16: a gzip wrapper
        std::string out;
        for (std::size_t done = 0; done < bytes; done += 1u << 20)
            out += zeros_block(z, done + (1u << 20) >= bytes ? Z_FINISH : Z_NO_FLUSH);
        deflateEnd(&z);
        return out;
    }

    void stream(int c, bool text) {
        const std::size_t total = text ? (1ull << 30) : 0;
        std::string head = text ? "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                      std::to_string(total) + "\r\n\r\n"
                                : "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n";
        ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::string first = text ? std::string() : zeros_block(z, Z_FULL_FLUSH);
        const std::string repeated = text ? std::string(64 << 10, 'x') : zeros_block(z, Z_FULL_FLUSH);
        deflateEnd(&z);
        std::size_t sent = 0;
        bool ok = ::send(c, first.data(), first.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(first.size());
        sent += first.size();
        // 1 GB of text, or 100,000 blocks of a megabyte of zeros each.
        const std::size_t rounds = text ? total / repeated.size() : 100000;
        for (std::size_t i = 0; ok && i < rounds && !stop_; ++i) {
            ssize_t n = ::send(c, repeated.data(), repeated.size(), MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            ok = n == static_cast<ssize_t>(repeated.size());
        }
        ::close(c);
        {
            std::lock_guard lock(mutex_);
            streamed_ = sent;
            streamed_done_ = true;
        }
        cv_.notify_all();
    }

    void drip(int c, bool stall) {
        auto send_all = [&](const std::string& text) { ::send(c, text.data(), text.size(), MSG_NOSIGNAL); };
        send_all("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (int i = 1; i <= 3; ++i) {
            const std::string piece = "data: piece " + std::to_string(i) + "\n\n";
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            send_all(size + piece + "\r\n");
            if (stall) break;
            std::this_thread::sleep_for(300ms);
        }
        if (stall) {
            pollfd p{c, POLLIN, 0};
            char buf[256];
            while (!stop_ && !(::poll(&p, 1, 50) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0)) {
            }
        } else {
            send_all("0\r\n\r\n");
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    int slow_requests_ = 0;
    int slow_closed_ = 0;
    std::size_t streamed_ = 0;
    bool streamed_done_ = false;
};

// Starts a request and gives a future for its one completion.
std::future<Result<HttpResponse>> send(HttpClient& client, HttpRequest req, HttpHandle* handle = nullptr) {
    auto p = std::make_shared<std::promise<Result<HttpResponse>>>();
    auto f = p->get_future();
    HttpHandle h = client.start(std::move(req), [p](Result<HttpResponse> r) { p->set_value(std::move(r)); });
    if (handle) *handle = h;
    return f;
}

HttpRequest request(const std::string& method, const std::string& url, long timeout_ms = 0) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.timeout_ms = timeout_ms;
    return r;
}

TEST(CurlHttp, StatusHeadersAndBodyPassThrough) {
    StandInServer server;
    CurlHttpClient client;
    HttpRequest req = request("POST", server.url("/echo"));
    req.headers = {{"Authorization", "Bearer test-key"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};
    req.body = R"({"model":"m"})";
    auto f = send(client, req);
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().status, 201);
    EXPECT_EQ(r.value().headers.at("x-custom"), "one, two");
    EXPECT_EQ(r.value().headers.at("content-type"), "text/plain");
    const std::string& echoed = r.value().body;
    EXPECT_EQ(echoed.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << echoed;
    EXPECT_NE(echoed.find("\r\nAuthorization: Bearer test-key\r\n"), std::string::npos);
    EXPECT_NE(echoed.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(echoed.find("\r\nX-Empty:"), std::string::npos);
    EXPECT_EQ(echoed.find("Expect:"), std::string::npos);
    EXPECT_EQ(echoed.substr(echoed.size() - 13), R"({"model":"m"})");
}

TEST(CurlHttp, MethodsWithAndWithoutBody) {
    StandInServer server;
    CurlHttpClient client;
    for (const char* method : {"GET", "PUT", "DELETE", "PATCH"}) {
        HttpRequest req = request(method, server.url("/echo"));
        if (std::string(method) == "PATCH") req.body = "x=1";
        auto r = send(client, req).get();
        ASSERT_TRUE(r.ok()) << method << ": " << r.error().message;
        EXPECT_EQ(r.value().body.rfind(std::string(method) + " /echo ", 0), 0u) << r.value().body;
    }
}

TEST(CurlHttp, RedirectsAreFollowedAndOnlyTheLastHeadersKept) {
    StandInServer server;
    CurlHttpClient client;
    auto r = send(client, request("GET", server.url("/redirect"))).get();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().status, 201);
    EXPECT_EQ(r.value().headers.count("x-only-on-redirect"), 0u);
    EXPECT_EQ(r.value().headers.count("x-custom"), 1u);
}

// No answer may take more than kMaxHttpBody once unpacked: the transfer
// ends with a clear error as soon as it passes, whatever the server sends.
TEST(CurlHttp, AnswersLargerThanEightMegabytesAreCutOff) {
    struct Case {
        const char* path;
        std::size_t stopped_before;  // what the server would have sent in full
    };
    for (const Case& c : {Case{"/huge", 1ull << 30}, Case{"/endless-bomb", 100ull << 20}, Case{"/bomb", 0}}) {
        SCOPED_TRACE(c.path);
        StandInServer server;
        CurlHttpClient client;
        auto f = send(client, request("GET", server.url(c.path)));
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
        auto r = f.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "The answer is larger than 8 MB");
        EXPECT_EQ(r.error().kind, ErrorKind::too_large);
        if (c.stopped_before) {
            // The client hung up: the server could not send the rest (less
            // what the sockets' buffers held).
            std::size_t sent = server.wait_streamed();
            EXPECT_LT(sent, c.stopped_before / 4) << sent << " bytes sent";
        }
    }
    // At the limit an answer passes whole; one byte more does not.
    StandInServer server;
    CurlHttpClient client;
    auto at_limit = send(client, request("GET", server.url("/sized/" + std::to_string(kMaxHttpBody)))).get();
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().message;
    EXPECT_EQ(at_limit.value().body.size(), kMaxHttpBody);
    auto over = send(client, request("GET", server.url("/sized/" + std::to_string(kMaxHttpBody + 1)))).get();
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, "The answer is larger than 8 MB");
}

// A streamed answer arrives piece by piece while the transfer runs: the head
// first, then each piece as the server sends it, then the end.
TEST(CurlHttp, AStreamedAnswerArrivesAsItIsSent) {
    StandInServer server;
    CurlHttpClient client;
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> events;
    };
    auto seen = std::make_shared<Seen>();
    HttpRequest req = request("GET", server.url("/drip"), 2000);
    req.stream = std::make_shared<HttpStreamSink>();
    req.stream->head = [seen](long status, const std::map<std::string, std::string>& headers) {
        std::lock_guard lock(seen->mutex);
        seen->events.push_back("head " + std::to_string(status) + " " + headers.at("content-type"));
    };
    req.stream->data = [seen](std::string_view bytes) {
        std::lock_guard lock(seen->mutex);
        seen->events.push_back("data " + std::string(bytes));
    };
    auto r = send(client, req).get();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().body, "");  // nothing kept: it all went to the sink
    std::lock_guard lock(seen->mutex);
    // Each piece on its own: the server paused between them.
    EXPECT_EQ(seen->events, (std::vector<std::string>{"head 200 text/event-stream", "data data: piece 1\n\n",
                                                      "data data: piece 2\n\n", "data data: piece 3\n\n"}));
}

// A stream is bounded by the pauses in it, not by its whole length; past
// max_bytes it is cut off like any answer.
TEST(CurlHttp, AStreamThatStallsTimesOutAndOneTooLargeIsCutOff) {
    StandInServer server;
    CurlHttpClient client;
    auto pieces = std::make_shared<std::atomic<int>>(0);
    HttpRequest stalled = request("GET", server.url("/stall"), 1000);
    stalled.stream = std::make_shared<HttpStreamSink>();
    stalled.stream->data = [pieces](std::string_view) { ++*pieces; };
    auto r = send(client, stalled).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::timeout);
    EXPECT_EQ(pieces->load(), 1);

    HttpRequest big = request("GET", server.url("/sized/5000"));
    big.max_bytes = 4096;
    big.stream = std::make_shared<HttpStreamSink>();
    auto over = send(client, big).get();
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, ErrorKind::too_large);
    EXPECT_EQ(over.error().message, "The answer is larger than 4096 bytes");
}

TEST(CurlHttp, ASlowAnswerTimesOut) {
    StandInServer server;
    CurlHttpClient client;
    auto f = send(client, request("GET", server.url("/slow"), 300));
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::timeout);
    EXPECT_NE(r.error().message.find("timed out"), std::string::npos);
}

TEST(CurlHttp, CancelDuringASlowAnswerStopsTheTransfer) {
    StandInServer server;
    CurlHttpClient client;
    HttpHandle handle = 0;
    auto f = send(client, request("GET", server.url("/slow")), &handle);
    ASSERT_TRUE(server.wait_slow_requests(1));
    client.cancel(handle);
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::cancelled);
    EXPECT_TRUE(server.wait_slow_closed(1));  // the connection was dropped, not left running
    client.cancel(handle);                     // a second cancel is ignored
}

TEST(CurlHttp, RefusedConnectionIsAConnectFailure) {
    const int port = free_loopback_port();  // nothing listens there

    CurlHttpClient client;
    auto r = send(client, request("GET", "http://127.0.0.1:" + std::to_string(port) + "/")).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::connect);
}

TEST(CurlHttp, SeveralRequestsRunAtOnce) {
    StandInServer server;
    CurlHttpClient client;
    HttpHandle slow1 = 0, slow2 = 0;
    auto s1 = send(client, request("GET", server.url("/slow")), &slow1);
    auto s2 = send(client, request("GET", server.url("/slow")), &slow2);
    ASSERT_TRUE(server.wait_slow_requests(2));
    auto fast = send(client, request("GET", server.url("/echo")));
    ASSERT_EQ(fast.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fast.get().value().status, 201);
    EXPECT_EQ(s1.wait_for(0s), std::future_status::timeout);
    client.cancel(slow1);
    client.cancel(slow2);
    EXPECT_EQ(s1.get().error().kind, ErrorKind::cancelled);
    EXPECT_EQ(s2.get().error().kind, ErrorKind::cancelled);
}

// Addresses other than http and https are refused with kind bad_url, before
// any transfer or at a redirect, so that nobody asks again.
TEST(CurlHttp, OnlyHttpAndHttpsAreRequested) {
    StandInServer server;
    CurlHttpClient client;
    struct Case {
        std::string url;
        std::string message;
    };
    const std::string only = "Only http and https addresses can be requested: ";
    const Case cases[] = {
        {"file:///etc/passwd", only + "file:///etc/passwd"},
        {"ftp://127.0.0.1/", only + "ftp://127.0.0.1/"},
        {"gopher://127.0.0.1/", only + "gopher://127.0.0.1/"},
        {"dict://127.0.0.1:1/", only + "dict://127.0.0.1:1/"},
        {"not a url", only + "not a url"},
        {server.url("/goto/file:///etc/passwd"), only + "redirected to file:///etc/passwd"},
        {server.url("/goto/ftp://127.0.0.1/x"), only + "redirected to ftp://127.0.0.1/x"},
        {server.url("/goto/gopher://127.0.0.1/"), only + "redirected to gopher://127.0.0.1/"},
        {server.url("/goto/dict://127.0.0.1:1/"), only + "redirected to dict://127.0.0.1:1/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto f = send(client, request("GET", c.url, 5000));
        ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
        auto r = f.get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::bad_url);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// A TLS server whose certificate nobody vouches for: `openssl s_server` with a
// self-signed certificate made for the test.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer() {
        char tmpl[] = "/tmp/qb-tls-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                 "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert +
                                 " >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) return;
        port_ = free_loopback_port();
        pid_ = fork();
        if (pid_ == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(port_);
            execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
                   "-key", key.c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 300 && !listening(); ++i) std::this_thread::sleep_for(10ms);
    }
    ~SelfSignedTlsServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::system(("rm -rf " + dir_).c_str());
    }
    bool listening() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port_);
        bool ok = port_ && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(s);
        return ok;
    }
    int port() const { return port_; }

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

TEST(CurlHttp, AnUntrustedCertificateIsRefused) {
    SelfSignedTlsServer server;
    ASSERT_TRUE(server.listening()) << "openssl s_server did not start";
    CurlHttpClient client;
    auto r = send(client, request("GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/")).get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::connect);
    EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << r.error().message;
}

TEST(CurlHttp, ShuttingDownCompletesPendingRequests) {
    StandInServer server;
    std::future<Result<HttpResponse>> f;
    {
        CurlHttpClient client;
        f = send(client, request("GET", server.url("/slow")));
        ASSERT_TRUE(server.wait_slow_requests(1));
    }
    ASSERT_EQ(f.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(f.get().error().kind, ErrorKind::cancelled);
}

}  // namespace
}  // namespace quillbox::test
