// Errors as values at every service boundary: a Result carries either a value
// or the plain error text that the page receives.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillbox {

// What kind of failure an error is, for callers that act on it (a page
// retries a timeout, stays quiet on a cancel). Spelled out only where a reply
// is encoded for a page.
enum class ErrorKind {
    none,        // no particular kind: the message says it all
    timeout,     // a transfer ran out of time
    connect,     // a transfer could not reach the other side
    cancelled,   // the caller cancelled
    other,       // a transfer failed for any other reason
    start,       // a helper program could not be started
    permission,  // the session refuses synthesized input
    no_target,   // no application to act on yet
    keyring_unavailable,  // no Secret Service on the session, or its prompt was dismissed
    keyring_timeout,      // the Secret Service did not answer within the host's limit
    in_use,      // another program holds the key combination
    too_large,   // an answer passed the size it may have
    desktop_bound,  // the desktop binds global shortcuts only in its own settings
    bad_url,     // an address the host never requests (not http or https, or malformed): asking again cannot help
    keyring_locked,  // a Secret Service is there, but its keyring did not unlock
};

// The wire text of a kind, as pages receive it in a reply's or an event's
// "code"; nullptr for none. The only place a kind becomes text.
inline const char* error_kind_code(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::none: return nullptr;
        case ErrorKind::timeout: return "timeout";
        case ErrorKind::connect: return "connect";
        case ErrorKind::cancelled: return "cancelled";
        case ErrorKind::other: return "other";
        case ErrorKind::start: return "start";
        case ErrorKind::permission: return "permission";
        case ErrorKind::no_target: return "no_target";
        case ErrorKind::keyring_unavailable: return "keyring_unavailable";
        case ErrorKind::keyring_timeout: return "keyring_timeout";
        case ErrorKind::in_use: return "in_use";
        case ErrorKind::too_large: return "too_large";
        case ErrorKind::desktop_bound: return "desktop_bound";
        case ErrorKind::bad_url: return "bad_url";
        case ErrorKind::keyring_locked: return "keyring_locked";
    }
    return nullptr;
}

struct Error {
    std::string message;  // plain English text handed to the page as is
    ErrorKind kind = ErrorKind::none;
};

template <class T>
class Result;

namespace detail {
template <class R>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// Result<U> from a function's answer, the function called with args.
template <class F, class... Args>
Result<std::invoke_result_t<F, Args...>> wrap(F&& fn, Args&&... args) {
    if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
        std::forward<F>(fn)(std::forward<Args>(args)...);
        return {};
    } else {
        return std::forward<F>(fn)(std::forward<Args>(args)...);
    }
}
}  // namespace detail

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(data_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(data_); }
    T& value() & { return std::get<T>(data_); }
    T&& value() && { return std::get<T>(std::move(data_)); }
    const Error& error() const { return std::get<Error>(data_); }

    // fn(value) -> Result<U>: runs only on a value; an error passes through.
    template <class F>
    auto and_then(F&& fn) const& {
        using R = std::invoke_result_t<F, const T&>;
        static_assert(detail::is_result<R>::value, "and_then needs a function that returns a Result");
        if (!ok()) return R(error());
        return std::forward<F>(fn)(value());
    }
    template <class F>
    auto and_then(F&& fn) && {
        using R = std::invoke_result_t<F, T&&>;
        static_assert(detail::is_result<R>::value, "and_then needs a function that returns a Result");
        if (!ok()) return R(error());
        return std::forward<F>(fn)(std::move(*this).value());
    }

    // fn(value) -> U: the value replaced by fn's answer; an error passes through.
    template <class F>
    auto transform(F&& fn) const& {
        using R = Result<std::invoke_result_t<F, const T&>>;
        if (!ok()) return R(error());
        return detail::wrap(std::forward<F>(fn), value());
    }
    template <class F>
    auto transform(F&& fn) && {
        using R = Result<std::invoke_result_t<F, T&&>>;
        if (!ok()) return R(error());
        return detail::wrap(std::forward<F>(fn), std::move(*this).value());
    }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

    // fn() -> Result<U>: runs only on success; an error passes through.
    template <class F>
    auto and_then(F&& fn) const {
        using R = std::invoke_result_t<F>;
        static_assert(detail::is_result<R>::value, "and_then needs a function that returns a Result");
        if (!ok_) return R(error_);
        return std::forward<F>(fn)();
    }

    // fn() -> U: success becomes fn's answer; an error passes through.
    template <class F>
    auto transform(F&& fn) const {
        using R = Result<std::invoke_result_t<F>>;
        if (!ok_) return R(error_);
        return detail::wrap(std::forward<F>(fn));
    }

private:
    Error error_;
    bool ok_ = true;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::none) {
    return Error{std::move(message), kind};
}

}  // namespace quillbox
