#include "main/command_table.h"

#include "commands/window_commands.h"
#include "shell/args.h"

namespace quillbox {
namespace {

Result<Json> to_json(Result<void> r) {
    if (!r) return r.error();
    return Json();
}

Result<Json> to_json(Result<std::string> r) {
    if (!r) return r.error();
    return Json(r.value());
}

// `get_target_app` answers {"name": ..., "terminal": ...}.
Result<Json> to_json(Result<TargetApp> r) {
    if (!r) return r.error();
    return Json{{"name", r.value().name}, {"terminal", r.value().terminal}};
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

    channel.add("show_settings_window", no_args([w] { return to_json(show_settings_window(*w)); }));
    channel.add("hide_settings_window", no_args([w] { return to_json(hide_window(*w, "settings")); }));
    channel.add("show_popup", no_args([w] { return to_json(show_popup(*w)); }));
    channel.add("hide_popup", no_args([w] { return to_json(hide_window(*w, "popup")); }));
    channel.add("show_loading", [w](const Json& args) -> Result<CommandBody> {
        auto x = args::optional_number(args, "show_loading", "x");
        if (!x) return x.error();
        auto y = args::optional_number(args, "show_loading", "y");
        if (!y) return y.error();
        return CommandBody([w, x = x.value(), y = y.value()] { return to_json(show_loading(*w, x, y)); });
    });
    channel.add("hide_loading", no_args([w] { return to_json(hide_window(*w, "loading")); }));
    channel.add("play_sound", [s](const Json& args) -> Result<CommandBody> {
        auto type = args::required_string(args, "play_sound", "soundType");
        if (!type) return type.error();
        return CommandBody([s, type = type.value()]() -> Result<Json> {
            s->play(type);
            return Json();
        });
    });
    channel.add("save_active_app", no_args([a] { return to_json(a->save_active_app()); }));
    channel.add("get_target_app", no_args([a] { return to_json(a->get_target_app()); }));
    channel.add("simulate_copy", no_args([a] { return to_json(a->simulate_copy()); }));
    channel.add("simulate_paste", no_args([a] { return to_json(a->simulate_paste()); }));
    channel.add("simulate_terminal_replace", no_args([a] { return to_json(a->simulate_terminal_replace()); }));
}

}  // namespace quillbox
