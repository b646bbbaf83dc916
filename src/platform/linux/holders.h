// Owners for the C libraries' references (GObject, GError, GBytes, strings
// from g_strdup, ...): the release runs once, on every way out of a scope.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quillbox {

// Holds one T* and calls Release on it when it goes. Move-only.
template <class T, auto Release>
class Holder {
public:
    Holder() = default;
    explicit Holder(T* p) : p_(p) {}
    Holder(Holder&& other) noexcept : p_(other.release()) {}
    Holder& operator=(Holder&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Gives up ownership: for calls that take the reference over.
    T* release() { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) {
        if (T* old = std::exchange(p_, p)) Release(old);
    }
    // For C out-parameters (`GError** error`): releases what was held first.
    T** out() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

template <class T>
using GObjectHolder = Holder<T, g_object_unref>;
using GErrorHolder = Holder<GError, g_error_free>;
using GBytesHolder = Holder<GBytes, g_bytes_unref>;
using GVariantHolder = Holder<GVariant, g_variant_unref>;
using GCharsHolder = Holder<gchar, g_free>;

// A new reference to a GObject (floating ones sunk) for a holder.
template <class T>
GObjectHolder<T> take_ref(T* object) {
    return GObjectHolder<T>(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

}  // namespace quillbox
