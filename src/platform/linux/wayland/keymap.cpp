#include "platform/linux/wayland/keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace quillbox::wl {
namespace {

// The XKB keycode of an evdev code: X's historical offset.
constexpr std::uint32_t kEvdevOffset = 8;

}  // namespace

std::unique_ptr<Keymap> Keymap::from_text(const std::string& text) {
    std::unique_ptr<Keymap> km(new Keymap());
    km->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!km->context_) return nullptr;
    km->keymap_ = xkb_keymap_new_from_string(km->context_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km->keymap_) return nullptr;
    km->state_ = xkb_state_new(km->keymap_);
    if (!km->state_) return nullptr;
    km->text_ = text;
    return km;
}

std::unique_ptr<Keymap> Keymap::from_names(const std::string& layout, const std::string& variant) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::unique_ptr<Keymap> km;
    if (keymap) {
        if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
            km = from_text(text);
            std::free(text);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return km;
}

Keymap::~Keymap() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

std::optional<std::uint32_t> Keymap::evdev_code_for(std::uint32_t keysym) const {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_), max = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(min, kEvdevOffset); code <= max; ++code) {
        if (xkb_keymap_num_layouts_for_key(keymap_, code) == 0) continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        for (int i = 0; i < n; ++i) {
            if (syms[i] == keysym) return code - kEvdevOffset;
        }
    }
    return std::nullopt;
}

Keymap::Mods Keymap::press(std::uint32_t evdev_code, bool down) {
    xkb_state_update_key(state_, evdev_code + kEvdevOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    return Mods{xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
}

void Keymap::reset() {
    if (xkb_state* fresh = xkb_state_new(keymap_)) {
        xkb_state_unref(state_);
        state_ = fresh;
    }
}

}  // namespace quillbox::wl
