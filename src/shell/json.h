#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillbox {
using Json = nlohmann::ordered_json;  // keeps members in the order pages set them
using OrderedJson = nlohmann::ordered_json;

// Copying and serialising a JSON value recurses once per level, so a document
// nested deeply enough overflows the stack. Everything the host parses from
// outside (page messages, settings and configuration files) is held to this.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether no array or object in text nests deeper than max_depth. Counts
// brackets outside strings; linear and without recursion, so it is safe to
// run before the parser on any input.
inline bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// A document from outside the process: `value` is discarded when the text is
// not JSON or nests deeper than kMaxJsonDepth (then `too_deep` says which).
struct OutsideJson {
    Json value;
    bool too_deep = false;
    bool ok() const { return !too_deep && !value.is_discarded(); }
};

inline OutsideJson parse_outside_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
    if (!json_depth_within(text, max_depth)) return {Json(Json::value_t::discarded), true};
    return {Json::parse(text, nullptr, /*allow_exceptions=*/false), false};
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// An answer as a page receives it: a value as itself, no value (a finished
// Result<void>, an empty optional) as null. Made for Result::transform:
// `store->save(file).transform(as_json)`.
struct AsJson {
    Json operator()() const { return nullptr; }
    template <class T>
    Json operator()(T&& value) const {
        if constexpr (detail::is_optional<std::decay_t<T>>::value) {
            return value ? (*this)(*std::forward<T>(value)) : Json(nullptr);
        } else {
            return Json(std::forward<T>(value));
        }
    }
};
inline constexpr AsJson as_json{};

}  // namespace quillbox
