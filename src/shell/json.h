#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace quillbox {
using Json = nlohmann::ordered_json;  // keeps members in the order pages set them
using OrderedJson = nlohmann::ordered_json;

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
