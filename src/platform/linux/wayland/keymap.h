// An XKB keymap as the compositor uses it: finds the key that types a keysym
// and follows the modifier state our own key events make.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace quillbox::wl {

class Keymap {
public:
    // Compiles the keymap text a compositor sent; null when it does not compile.
    static std::unique_ptr<Keymap> from_text(const std::string& text);
    // The keymap of the given layout (rules evdev, model pc105); empty
    // arguments take xkbcommon's defaults (XKB_DEFAULT_LAYOUT and friends).
    static std::unique_ptr<Keymap> from_names(const std::string& layout, const std::string& variant = {});
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // The keymap as text, to upload unchanged.
    const std::string& text() const { return text_; }

    // The evdev code (XKB keycode − 8) of the key that types `keysym` in
    // the first layout without any modifier; none when no key does.
    std::optional<std::uint32_t> evdev_code_for(std::uint32_t keysym) const;

    // Modifier state after our key events, as the modifiers request wants it.
    struct Mods {
        std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
        bool operator==(const Mods&) const = default;
    };
    // Feeds one key event to the tracked state and answers the state after it.
    Mods press(std::uint32_t evdev_code, bool down);
    // Back to no modifier at all.
    void reset();

private:
    Keymap() = default;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::string text_;
};

}  // namespace quillbox::wl
