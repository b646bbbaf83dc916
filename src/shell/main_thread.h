// The one dispatcher onto the GTK main thread. Everything that touches GTK,
// GDK or WebKit goes through here when it starts on another thread.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>

namespace quillbox {

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queue fn on the main loop and return at once, from any thread: fn runs
    // on a later turn of the loop, never inside post.
    virtual void post(std::function<void()> fn) = 0;
    // Run fn on the main loop and wait for it. Runs fn directly when called on
    // the main thread. Never call from the main thread expecting the loop to spin.
    virtual void invoke_and_wait(std::function<void()> fn) = 0;
    virtual bool is_main_thread() const = 0;

    // invoke_and_wait that hands back fn's answer.
    template <class F>
    std::invoke_result_t<F&> call(F fn) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            invoke_and_wait([&] { fn(); });
        } else {
            std::optional<R> answer;
            invoke_and_wait([&] { answer.emplace(fn()); });
            return std::move(*answer);
        }
    }
};

}  // namespace quillbox
