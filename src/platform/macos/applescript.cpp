#include "platform/macos/applescript.h"

namespace quillbox::macos {

automation::ProcessOutcome run_applescript(const std::string& script) {
    return automation::run_process({"osascript", "-e", script});
}

void spawn_applescript(const std::string& script) {
    (void)automation::spawn_process({"osascript", "-e", script});
}

std::string escape_applescript_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

const std::string& frontmost_app_script() {
    static const std::string script =
        "\n"
        "        tell application \"System Events\"\n"
        "            set frontApp to name of first application process whose frontmost is true\n"
        "            return frontApp\n"
        "        end tell\n"
        "    ";
    return script;
}

std::string copy_script(const std::optional<std::string>& target_name) {
    if (!target_name) {
        return "\n"
               "                tell application \"System Events\"\n"
               "                    keystroke \"c\" using command down\n"
               "                end tell\n"
               "                delay 0.15\n"
               "            ";
    }
    return "\n"
           "                tell application \"" + escape_applescript_string(*target_name) + "\"\n"
           "                    activate\n"
           "                end tell\n"
           "                delay 0.2\n"
           "                tell application \"System Events\"\n"
           "                    keystroke \"c\" using command down\n"
           "                end tell\n"
           "                delay 0.15\n"
           "            ";
}

std::string paste_script(const std::optional<std::string>& target_name) {
    if (!target_name) {
        return "\n"
               "                tell application \"System Events\"\n"
               "                    keystroke \"v\" using command down\n"
               "                end tell\n"
               "            ";
    }
    return "\n"
           "                tell application \"" + escape_applescript_string(*target_name) + "\"\n"
           "                    activate\n"
           "                end tell\n"
           "                delay 0.15\n"
           "                tell application \"System Events\"\n"
           "                    keystroke \"v\" using command down\n"
           "                end tell\n"
           "            ";
}

const std::string& terminal_replace_script() {
    static const std::string script =
        "\n"
        "            tell application \"System Events\"\n"
        "                keystroke \"c\" using control down\n"
        "                delay 0.1\n"
        "                keystroke \"v\" using command down\n"
        "            end tell\n"
        "        ";
    return script;
}

std::string_view sound_name(std::string_view sound_type) {
    if (sound_type == "start") return "Tink";
    if (sound_type == "success") return "Glass";
    if (sound_type == "error") return "Basso";
    return "Pop";
}

std::string sound_script(std::string_view sound_type) {
    return "do shell script \"afplay /System/Library/Sounds/" + std::string(sound_name(sound_type)) + ".aiff &\"";
}

}  // namespace quillbox::macos
