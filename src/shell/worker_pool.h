// Fixed pool of worker threads for command and service bodies. Commands may
// block their worker for the length of a script, so the pool grows on demand
// up to a bound instead of queueing behind a slow call.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillbox {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t max_threads = 16);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t max_threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace quillbox
