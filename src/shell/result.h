// Errors as values at every service boundary: a Result carries either a value
// or the plain error text that the page receives.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillbox {

struct Error {
    std::string message;  // plain English text handed to the page as is
    std::string code;     // optional machine-readable kind ("timeout", "connect", "cancelled", ...)
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(data_); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<T>(data_); }
    T& value() & { return std::get<T>(data_); }
    T&& value() && { return std::get<T>(std::move(data_)); }
    const Error& error() const { return std::get<Error>(data_); }

private:
    std::variant<T, Error> data_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

inline Error make_error(std::string message, std::string code = {}) {
    return Error{std::move(message), std::move(code)};
}

}  // namespace quillbox
