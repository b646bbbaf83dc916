#include "platform/linux/portal/shortcut_triggers.h"

#include <gdk/gdk.h>

#include <utility>

namespace quillbox::portal {
namespace {

// The accelerator's named keys as xkb spells them.
const char* named_key(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"Space", "space"},       {"Enter", "Return"},     {"Tab", "Tab"},          {"Escape", "Escape"},
        {"Backspace", "BackSpace"}, {"Delete", "Delete"},  {"Insert", "Insert"},    {"Home", "Home"},
        {"End", "End"},           {"PageUp", "Page_Up"},   {"PageDown", "Page_Down"}, {"Up", "Up"},
        {"Down", "Down"},         {"Left", "Left"},        {"Right", "Right"},
    };
    for (const auto& [ours, xkb] : names)
        if (key == ours) return xkb;
    return nullptr;
}

}  // namespace

Result<std::string> portal_trigger(const Accelerator& acc) {
    std::string key;
    if (acc.key.size() == 1) {
        // Letters by their lower-case keysym, as xkb names the unshifted key;
        // digits and ASCII punctuation have keysyms equal to their code.
        const unsigned char c = static_cast<unsigned char>(g_ascii_tolower(acc.key[0]));
        const gchar* name = gdk_keyval_name(c);
        if (name) key = name;
    } else if (acc.key.size() <= 3 && acc.key[0] == 'F') {
        key = acc.key;  // F1 .. F24
    } else if (const char* name = named_key(acc.key)) {
        key = name;
    }
    if (key.empty()) return make_error("The key " + acc.key + " has no name the shortcuts portal knows");
    std::string out;
    if (acc.modifiers & kModControl) out += "CTRL+";
    if (acc.modifiers & kModAlt) out += "ALT+";
    if (acc.modifiers & kModShift) out += "SHIFT+";
    if (acc.modifiers & kModSuper) out += "LOGO+";
    return out + key;
}

}  // namespace quillbox::portal
