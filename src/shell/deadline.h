// One blocking GIO call, bounded: for services whose calls can hang on the
// other side (a keyring waiting for its unlock prompt, a bus that never
// finishes its handshake).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quillbox {

// Runs call(cancellable) on a thread of its own and waits at most `bound`.
// Cancelling is not always enough (such a call may ignore its cancellable),
// so at the bound the call is cancelled and abandoned: its thread ends on its
// own when the call gives up, and its answer is dropped. Nothing on the bound
// (or when no thread can be started).
template <class T>
std::optional<T> call_within(std::chrono::milliseconds bound, std::function<T(GCancellable*)> call) {
    struct State {
        GCancellable* cancellable = g_cancellable_new();
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<T> answer;
        ~State() { g_object_unref(cancellable); }
    };
    auto state = std::make_shared<State>();
    try {
        std::thread([state, call = std::move(call)] {
            T answer = call(state->cancellable);
            std::lock_guard lock(state->mutex);
            state->answer.emplace(std::move(answer));
            state->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(state->mutex);
    if (state->cv.wait_for(lock, bound, [&] { return state->answer.has_value(); })) return std::move(state->answer);
    g_cancellable_cancel(state->cancellable);
    return std::nullopt;
}

}  // namespace quillbox
