#include "automation/app_recipes.h"

#include <algorithm>
#include <string>

#include "automation/text.h"

namespace quillbox::automation {

namespace {

// X keysyms.
constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kAltL = 0xffe9;  // Meta in Emacs
constexpr std::uint32_t kInsert = 0xff63;
constexpr std::uint32_t kReturn = 0xff0d;

const KeyChord kCopy{{kControlL}, 'c'};
const KeyChord kPaste{{kControlL}, 'v'};
const KeyChord kShiftInsert{{kShiftL}, kInsert};

// Types a word, one key per character (lower-case letters and '-').
std::vector<KeyChord> typed(std::string_view word) {
    std::vector<KeyChord> chords;
    for (char c : word) chords.push_back({{}, static_cast<std::uint32_t>(c)});
    return chords;
}

// Emacs: Ctrl+C is a prefix key (and cua-mode's copy, which deselects), so
// its own copy key, M-w, which works with and without cua-mode. M-w leaves
// the region inactive with its mark in place: `M-x delete-region` removes
// the text between mark and point in either mode without a kill (the kill
// ring and the clipboard keep the translation), and C-y yanks the clipboard.
// The minibuffer takes the whole command at once: no prefix key is left
// waiting. M-w also copies an old, inactive region: PRIMARY must agree.
std::vector<KeyChord> emacs_paste() {
    std::vector<KeyChord> chords{{{kAltL}, 'x'}};
    for (const KeyChord& c : typed("delete-region")) chords.push_back(c);
    chords.push_back({{}, kReturn});
    chords.push_back({{kControlL}, 'y'});
    return chords;
}

struct Row {
    std::vector<std::string_view> names;  // lower case
    AppRecipe recipe;
};

const Row kRows[] = {
    {{"emacs", "emacs-gtk", "emacs-lucid"}, {"Emacs", {{kAltL}, 'w'}, emacs_paste(), true, kShiftInsert}},
    // KTextEditor copies the current line when nothing is selected.
    {{"kwrite", "org.kde.kwrite", "kate", "org.kde.kate", "kdevelop", "org.kde.kdevelop"},
     {"KTextEditor", kCopy, {kPaste}, true, kShiftInsert}},
    // Konsole's Shift+Insert pastes CLIPBOARD, not PRIMARY.
    {{"konsole", "org.kde.konsole", "yakuake", "org.kde.yakuake"}, {"Konsole", kCopy, {kPaste}, false, kShiftInsert}},
    // Alacritty owns its selections through a second X connection.
    {{"alacritty"}, {"Alacritty", kCopy, {kPaste}, false, kShiftInsert, PrimaryOwner::process}},
};

const AppRecipe kGraphical{"default", kCopy, {kPaste}, false, kShiftInsert};
// Shift+Insert pastes in xterm, urxvt, st, VTE terminals, kitty, foot and
// wezterm alike; Ctrl+V would be a control character.
const AppRecipe kTerminal{"terminal", kCopy, {kPaste}, false, kShiftInsert};

}  // namespace

const AppRecipe& recipe_for(std::string_view name, bool terminal) {
    const std::string lower = to_lower_unicode(trim_unicode_whitespace(name));
    for (const Row& row : kRows) {
        if (std::find(row.names.begin(), row.names.end(), lower) != row.names.end()) return row.recipe;
    }
    return terminal ? kTerminal : kGraphical;
}

}  // namespace quillbox::automation
