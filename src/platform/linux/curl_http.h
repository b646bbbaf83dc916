// HttpClient on libcurl: one multi handle driven by its own thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "services/http_client.h"

namespace quillbox {

class CurlHttpClient : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;  // pending requests complete with "cancelled"

    HttpHandle start(HttpRequest request, HttpDone done) override;
    void cancel(HttpHandle handle) override;

    struct Transfer;

private:
    void run();

    void* multi_ = nullptr;  // CURLM*
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<HttpHandle> next_{1};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    std::vector<HttpHandle> cancels_;
};

}  // namespace quillbox
