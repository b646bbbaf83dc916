// Which keys each application takes: one table, matched by the name the
// window source reports (X11 WM_CLASS, Wayland app id), with a default for
// graphical applications and one for terminals. The recipe (recipe.h) reads
// it; nothing else knows an application by name, except the terminal list
// (terminals.h) that says which names are terminals at all.
#pragma once

#include <string_view>
#include <vector>

#include "automation/parts.h"

namespace quillbox::automation {

struct AppRecipe {
    std::string_view name;  // how the table and the logs call it
    // Graphical applications: the chord that copies the selection, and the
    // chords that replace the selection with the clipboard's text.
    KeyChord copy;
    std::vector<KeyChord> paste;
    // The copy key also copies when nothing is selected (the current line,
    // an old region): a copy counts only when the target owns PRIMARY and
    // PRIMARY holds the same text.
    bool copy_needs_primary = false;
    // Terminals: the chord that pastes at the prompt. The text to paste is
    // on CLIPBOARD and PRIMARY alike, so a terminal may read either.
    KeyChord terminal_paste;
    // Whose PRIMARY is the window's own selection.
    PrimaryOwner primary_owner = PrimaryOwner::client;
};

// The recipe for the application `name` (whole name, any case); `terminal`
// picks the default when no row names it.
const AppRecipe& recipe_for(std::string_view name, bool terminal);

}  // namespace quillbox::automation
