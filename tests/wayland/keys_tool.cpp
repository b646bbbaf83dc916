// The user's keyboard in the Wayland tests: one virtual keyboard for the
// whole run (a headless seat has none), typing what it reads on stdin with
// the session's keymap. Lines: "type TEXT" (unshifted characters only),
// "key NAME" (an xkb keysym name), "chord MOD... KEY"; each answered "ok"
// or "error: ...".
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/linux/wayland/client.h"
#include "platform/linux/wayland/virtual_keyboard.h"

using namespace quillbox;

namespace {

std::uint32_t keysym(const std::string& name) { return xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS); }

}  // namespace

int main() {
    auto client = wl::Client::connect({});
    if (!client) {
        std::cerr << client.error().message << "\n";
        return 1;
    }
    wl::VirtualKeyboardInjector keys(client.value());
    // The keyboard joins the seat now, not at the first line.
    if (auto o = keys.send({}); o.kind != automation::StepOutcome::Kind::Ok) {
        std::cerr << o.detail << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        std::vector<automation::KeyChord> chords;
        if (op == "type") {
            for (char c : line.substr(std::min(line.size(), std::size_t{5}))) {
                chords.push_back({{}, xkb_utf32_to_keysym(static_cast<unsigned char>(c))});
            }
        } else if (op == "key" || op == "chord") {
            std::vector<std::string> names;
            for (std::string n; in >> n;) names.push_back(n);
            if (names.empty()) {
                std::cout << "error: no key" << std::endl;
                continue;
            }
            automation::KeyChord chord;
            for (std::size_t i = 0; i + 1 < names.size(); ++i) chord.modifiers.push_back(keysym(names[i]));
            chord.key = keysym(names.back());
            chords.push_back(chord);
        }
        const auto o = keys.send(chords);
        std::cout << (o.kind == automation::StepOutcome::Kind::Ok ? "ok" : "error: " + o.detail) << std::endl;
    }
    return 0;
}
