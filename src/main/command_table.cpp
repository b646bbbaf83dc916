#include "main/command_table.h"

#include "commands/window_commands.h"
#include "shell/args.h"

namespace quillbox {
namespace {

// `get_target_app` answers {"name": ..., "terminal": ...}.
Json target_json(const TargetApp& app) { return Json{{"name", app.name}, {"terminal", app.terminal}}; }

// `simulate_copy` answers {"selection": "clipboard" | "primary" | null}: where
// the page reads the selected text, null when nothing was selected;
// "clipboardReplaced": true when the copy key replaced the clipboard anyway.
Json selection_json(Selection s) {
    switch (s) {
        case Selection::clipboard: return Json{{"selection", "clipboard"}};
        case Selection::primary: return Json{{"selection", "primary"}};
        case Selection::none_clipboard_replaced: return Json{{"selection", nullptr}, {"clipboardReplaced", true}};
        case Selection::none: break;
    }
    return Json{{"selection", nullptr}};
}

// A command that reads no argument.
CommandDecoder no_args(std::function<Result<Json>()> body) {
    return [body = std::move(body)](const Json&) -> Result<CommandBody> { return CommandBody(body); };
}

}  // namespace

void register_host_commands(CommandChannel& channel, WindowService& windows, DesktopAutomation& automation,
                            SoundCues& sounds) {
    WindowService* w = &windows;
    DesktopAutomation* a = &automation;
    SoundCues* s = &sounds;

    channel.add("show_settings_window", no_args([w] { return show_settings_window(*w).transform(as_json); }));
    channel.add("hide_settings_window", no_args([w] { return hide_window(*w, "settings").transform(as_json); }));
    channel.add("show_popup", no_args([w] { return show_popup(*w).transform(as_json); }));
    channel.add("hide_popup", no_args([w] { return hide_window(*w, "popup").transform(as_json); }));
    channel.add("show_loading", [w](const Json& args) -> Result<CommandBody> {
        auto x = args::optional_number(args, "show_loading", "x");
        if (!x) return x.error();
        auto y = args::optional_number(args, "show_loading", "y");
        if (!y) return y.error();
        return CommandBody([w, x = x.value(), y = y.value()] { return show_loading(*w, x, y).transform(as_json); });
    });
    channel.add("hide_loading", no_args([w] { return hide_window(*w, "loading").transform(as_json); }));
    channel.add("play_sound", [s](const Json& args) {
        return args::required_string(args, "play_sound", "soundType").transform([s](std::string type) {
            return CommandBody([s, type = std::move(type)]() -> Result<Json> {
                s->play(type);
                return Json();
            });
        });
    });
    channel.add("save_active_app", no_args([a] { return a->save_active_app().transform(as_json); }));
    channel.add("get_target_app", no_args([a] { return a->get_target_app().transform(target_json); }));
    channel.add("simulate_copy", no_args([a] { return a->simulate_copy().transform(selection_json); }));
    channel.add("simulate_paste", no_args([a] { return a->simulate_paste().transform(as_json); }));
    channel.add("simulate_terminal_replace", no_args([a] {
        return a->simulate_terminal_replace().transform([](bool pasted) { return Json{{"pasted", pasted}}; });
    }));
}

}  // namespace quillbox
