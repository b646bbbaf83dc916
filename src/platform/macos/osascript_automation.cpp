#include "platform/macos/osascript_automation.h"

#include <algorithm>
#include <array>

#include "automation/text.h"
#include "platform/macos/applescript.h"

namespace quillbox::macos {

using automation::StepOutcome;

namespace {

std::optional<std::string> name_of(const std::optional<automation::AppRef>& target) {
    if (!target) return std::nullopt;
    return target->name;
}

// Standard output is not used by the keystroke scripts.
StepOutcome judge(const automation::ProcessOutcome& run) {
    if (!run.started()) return StepOutcome::start_failed(automation::os_error_text(run.start_errno));
    if (!run.succeeded()) return StepOutcome::failed(automation::decode_utf8_lossy(run.err));
    return StepOutcome::ok();
}

// Substrings, so "iTerm2" and "Windows Terminal" count.
constexpr std::array<std::string_view, 16> kTerminalWords = {
    "terminal", "iterm", "alacritty",       "kitty",  "warp",  "hyper",   "wezterm", "powershell",
    "pwsh",     "cmd",   "windowsterminal", "conemu", "cmder", "conhost", "mintty",  "cygwin",
};

}  // namespace

bool is_terminal_app_name(std::string_view app_name) {
    const std::string lower = automation::to_lower_unicode(app_name);
    return std::any_of(kTerminalWords.begin(), kTerminalWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

automation::FrontmostOutcome OsascriptBackend::frontmost_app() {
    const auto run = run_applescript(frontmost_app_script());
    if (!run.started()) return {StepOutcome::start_failed(automation::os_error_text(run.start_errno)), {}};
    if (!run.succeeded()) return {StepOutcome::failed(automation::decode_utf8_lossy(run.err)), {}};
    std::string name = automation::decode_utf8_lossy(run.out);
    const bool terminal = is_terminal_app_name(name);
    return {StepOutcome::ok(), {std::move(name), 0, terminal}};
}

automation::CopyOutcome OsascriptBackend::copy(const std::optional<automation::AppRef>& target) {
    // System Events cannot say when the clipboard changed: the core pauses.
    return {judge(run_applescript(copy_script(name_of(target)))), automation::CopyOutcome::Captured::unconfirmed};
}

StepOutcome OsascriptBackend::paste(const std::optional<automation::AppRef>& target) {
    return judge(run_applescript(paste_script(name_of(target))));
}

automation::TerminalOutcome OsascriptBackend::terminal_replace(const std::optional<automation::AppRef>&) {
    // Acts on whatever is in front, as its script always did.
    return {judge(run_applescript(terminal_replace_script())), true};
}

void OsascriptSoundCues::play(const std::string& sound_type) {
    spawn_applescript(sound_script(sound_type));
}

}  // namespace quillbox::macos
