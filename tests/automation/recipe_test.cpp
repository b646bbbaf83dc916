// The copy / paste / terminal-replace recipe over parts in memory: what it
// reads, which window it brings to the front with which bounds, and which
// keys it types.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/recipe.h"
#include "fake_parts.h"

namespace quillbox::test {
namespace {

using automation::AppRef;
using automation::CopyOutcome;
using automation::Recipe;
using automation::StepOutcome;

constexpr long kTerminalPid = 200;

std::string text(const StepOutcome& o) {
    switch (o.kind) {
        case StepOutcome::Kind::Ok: return "ok";
        case StepOutcome::Kind::Failed: return "failed: " + o.detail;
        case StepOutcome::Kind::Unavailable: return "unavailable: " + o.detail;
        case StepOutcome::Kind::StartFailed: return "start failed: " + o.detail;
    }
    return "?";
}

std::string text(const CopyOutcome& o) {
    if (o.status.kind != StepOutcome::Kind::Ok) return text(o.status);
    switch (o.captured) {
        case CopyOutcome::Captured::nothing: return "ok nothing";
        case CopyOutcome::Captured::clipboard: return "ok clipboard";
        case CopyOutcome::Captured::primary: return "ok primary";
        case CopyOutcome::Captured::unconfirmed: return "ok unconfirmed";
        case CopyOutcome::Captured::not_selection: return "ok not the selection";
    }
    return "?";
}

std::string text(const automation::TerminalOutcome& o) {
    if (o.status.kind != StepOutcome::Kind::Ok) return text(o.status);
    return o.pasted ? "ok pasted" : "ok left alone";
}

// An editor, a terminal and our own window in front (the flow's window):
// the targets are remembered from before.
struct World {
    FakeDesktop desktop;
    bool shell_at_prompt = false;
    World() {
        desktop.windows = {{"Mousepad", 1, false, 100, true},
                           {"XTerm", 2, true, kTerminalPid, false},
                           {"quillbox", 3, false, 300, false}};
        desktop.active = 3;
    }
    FakeDesktop::Window& window(const std::string& name) {
        for (auto& w : desktop.windows) {
            if (w.name == name) return w;
        }
        throw std::out_of_range(name);
    }
};

enum class Step { copy, paste, replace };

struct Case {
    const char* what;
    std::function<void(World&)> setup;
    Step step;
    std::optional<std::string> target;  // empty: no target known, the active window
    std::string outcome;
    std::vector<std::string> log;
};

TEST(Recipe, EachStepInEachSituation) {
    const auto none = [](World&) {};
    const Case cases[] = {
        {"editor copy captured", none, Step::copy, "Mousepad", "ok clipboard",
         {"activate Mousepad 200+1000ms", "keys ctrl+c"}},
        {"editor with nothing selected", [](World& w) { w.window("Mousepad").selection = false; }, Step::copy, "Mousepad",
         "ok nothing", {"activate Mousepad 200+1000ms", "keys ctrl+c"}},
        {"clipboard owner not followed", [](World& w) { w.desktop.sees_clipboard = false; }, Step::copy, "Mousepad",
         "ok unconfirmed", {"activate Mousepad 200+1000ms", "keys ctrl+c"}},
        {"no target: the active window as it is", [](World& w) { w.desktop.active = 1; }, Step::copy, std::nullopt,
         "ok clipboard", {"keys ctrl+c"}},
        {"terminal with its PRIMARY", [](World& w) { w.desktop.primary_owner = 2; }, Step::copy, "XTerm",
         "ok primary", {}},
        {"terminal, PRIMARY another window's", [](World& w) { w.desktop.primary_owner = 1; }, Step::copy, "XTerm",
         "ok nothing", {}},
        {"terminal without any PRIMARY", none, Step::copy, "XTerm", "ok nothing", {}},
        {"terminal, owner unknown, PRIMARY has text",
         [](World& w) {
             w.desktop.knows_primary_owner = false;
             w.desktop.primary_owner = 1;
         },
         Step::copy, "XTerm", "ok primary", {}},
        {"terminal, owner unknown, PRIMARY empty", [](World& w) { w.desktop.knows_primary_owner = false; },
         Step::copy, "XTerm", "ok nothing", {}},
        {"paste to an editor", none, Step::paste, "Mousepad", "ok", {"activate Mousepad 150+1000ms", "keys ctrl+v"}},
        {"paste to a terminal uses Shift+Insert", none, Step::paste, "XTerm", "ok",
         {"activate XTerm 150+1000ms", "keys shift+Insert"}},
        {"terminal replace at a prompt", [](World& w) { w.shell_at_prompt = true; }, Step::replace, "XTerm",
         "ok pasted", {"activate XTerm 150+1000ms", "keys ctrl+e ctrl+u shift+Insert"}},
        {"terminal replace while a program runs", none, Step::replace, "XTerm", "ok left alone", {}},
        {"activation fails: no copy key", [](World& w) { w.window("Mousepad").activates = false; }, Step::copy, "Mousepad",
         "failed: Mousepad could not be brought to the front", {"activate Mousepad 200+1000ms"}},
        {"activation fails: no paste key", [](World& w) { w.window("Mousepad").activates = false; }, Step::paste, "Mousepad",
         "failed: Mousepad could not be brought to the front", {"activate Mousepad 150+1000ms"}},
        {"activation fails: no replace keys",
         [](World& w) {
             w.shell_at_prompt = true;
             w.window("XTerm").activates = false;
         },
         Step::replace, "XTerm", "failed: XTerm could not be brought to the front", {"activate XTerm 150+1000ms"}},
        {"target closed", none, Step::paste, "Gone", "failed: no open window of Gone", {}},
        {"target closed, replace", none, Step::replace, "Gone", "failed: no open window of Gone", {}},
        {"no keys in this session: nothing is looked at",
         [](World& w) {
             w.desktop.keys_unavailable = StepOutcome::unavailable("no keys here");
             w.desktop.primary_owner = 2;
         },
         Step::copy, "XTerm", "unavailable: no keys here", {}},
    };
    for (const Case& c : cases) {
        World world;
        c.setup(world);
        // The parts share the world; the recipe owns none of it.
        std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &world.desktop);
        Recipe recipe(parts, parts, parts, [&](long pid) { return world.shell_at_prompt && pid == kTerminalPid; });
        // The target as remembered when it was in front.
        std::optional<AppRef> target;
        if (c.target) {
            target = AppRef{*c.target, 9, false};
            for (const auto& w : world.desktop.windows) {
                if (w.name == *c.target) target = AppRef{w.name, w.handle, w.terminal};
            }
        }
        std::string outcome;
        switch (c.step) {
            case Step::copy: outcome = text(recipe.copy(target)); break;
            case Step::paste: outcome = text(recipe.paste(target)); break;
            case Step::replace: outcome = text(recipe.terminal_replace(target)); break;
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(world.desktop.log, c.log) << c.what;
    }
}

// The window the text came from was closed while the answer was pending;
// another window of the same application is open: nothing is typed there.
TEST(Recipe, KeysThatWriteGoOnlyToTheTargetsOwnWindow) {
    World world;
    world.shell_at_prompt = true;
    std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &world.desktop);
    Recipe recipe(parts, parts, parts, [&](long pid) { return world.shell_at_prompt && pid == kTerminalPid; });

    EXPECT_EQ(text(recipe.paste(AppRef{"Mousepad", 7, false})), "failed: the window of Mousepad the text came from is closed");
    EXPECT_EQ(text(recipe.terminal_replace(AppRef{"XTerm", 8, true})),
              "failed: the window of XTerm the text came from is closed");
    EXPECT_EQ(world.desktop.log, std::vector<std::string>{});

    // Its own window still open: the keys go there.
    EXPECT_EQ(text(recipe.paste(AppRef{"Mousepad", 1, false})), "ok");
    EXPECT_EQ(world.desktop.log, (std::vector<std::string>{"activate Mousepad 150+1000ms", "keys ctrl+v"}));
}

// The shortcut's Ctrl is usually let go within moments: the keys wait for
// it, within a bound; still held after that, the injector gets the keys
// anyway and keeps the modifier off them itself.
TEST(Recipe, KeysWaitForTheShortcutsModifiersWithinABound) {
    struct {
        int held_polls;
        const char* log;
        int polls_left;
    } cases[] = {
        {0, "keys ctrl+v", 0},
        {3, "keys ctrl+v", 0},
        {automation::kHeldModifierPolls + 5, "keys ctrl+v (ctrl held)", 5},
    };
    for (const auto& c : cases) {
        World world;
        world.desktop.held_polls = c.held_polls;
        std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &world.desktop);
        Recipe recipe(parts, parts, parts);
        ASSERT_EQ(recipe.paste(std::nullopt).kind, StepOutcome::Kind::Ok);
        EXPECT_EQ(world.desktop.log, std::vector<std::string>{c.log}) << c.held_polls;
        EXPECT_EQ(world.desktop.held_polls, c.polls_left) << c.held_polls;
    }
}

// A session whose windows nobody reports: the keys go to the active window,
// a copy is still confirmed, and terminals are never replaced.
TEST(Recipe, WithoutAWindowSource) {
    World world;
    world.shell_at_prompt = true;
    std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &world.desktop);
    Recipe recipe(parts, nullptr, parts, [](long) { return true; });
    const auto front = recipe.frontmost_app();
    EXPECT_EQ(text(front.status), "unavailable: the compositor does not tell which window is active");
    EXPECT_FALSE(recipe.watch_frontmost([] {}));
    world.desktop.active = 1;
    EXPECT_EQ(text(recipe.copy(AppRef{"XTerm", 2, true})), "ok clipboard");
    EXPECT_EQ(text(recipe.terminal_replace(AppRef{"XTerm", 2, true})), "ok left alone");
    EXPECT_EQ(world.desktop.log, std::vector<std::string>{"keys ctrl+c"});
}

// Each application by its own keys (app_recipes.h): which chord copies, what
// counts as a selection, which chords paste, how a terminal pastes.
TEST(Recipe, EachApplicationWithItsOwnKeys) {
    const std::string emacs_paste = "keys alt+x d e l e t e - r e g i o n Return ctrl+y";
    struct AppCase {
        const char* what;
        FakeDesktop::Window window;
        std::function<void(FakeDesktop&)> setup;
        Step step;
        std::string outcome;
        std::vector<std::string> log;
    };
    const auto with_selection = [](const std::string& text) {
        return [text](FakeDesktop& d) {
            d.primary_owner = 10;
            d.primary_text = text;
            d.copies = text;
        };
    };
    const AppCase cases[] = {
        {"Emacs copies with M-w", {"Emacs", 10, false, 100, true}, with_selection("Hello world"), Step::copy,
         "ok clipboard", {"activate Emacs 200+1000ms", "keys alt+w"}},
        // M-w copies the old region between mark and point after the region was deselected.
        {"Emacs, an old region",
         {"Emacs", 10, false, 100, true},
         [](FakeDesktop& d) {
             d.primary_owner = 10;
             d.primary_text = "Hello world";
             d.copies = "Hello world\nGood";
         },
         Step::copy, "ok not the selection", {"activate Emacs 200+1000ms", "keys alt+w"}},
        {"Emacs, nothing ever selected: no key", {"Emacs", 10, false, 100, true}, [](FakeDesktop&) {}, Step::copy,
         "ok nothing", {}},
        // Without a pending prefix key, with or without cua-mode.
        {"Emacs replaces the region", {"Emacs", 10, false, 100, false}, [](FakeDesktop&) {}, Step::paste, "ok",
         {"activate Emacs 150+1000ms", emacs_paste}},
        {"KWrite copies the current line", {"kwrite", 10, false, 100, true},
         [](FakeDesktop& d) {
             d.primary_owner = 10;
             d.primary_text = "Hello world";
             d.copies = "Good evening\n";
         },
         Step::copy, "ok not the selection", {"activate kwrite 200+1000ms", "keys ctrl+c"}},
        {"Kate with a selection", {"org.kde.kate", 10, false, 100, true}, with_selection("Hello world\n"), Step::copy,
         "ok clipboard", {"activate org.kde.kate 200+1000ms", "keys ctrl+c"}},
        {"KWrite, PRIMARY unreadable", {"kwrite", 10, false, 100, true},
         [](FakeDesktop& d) {
             d.primary_owner = 10;
             d.copies = "Hello world";
         },
         Step::copy, "ok not the selection", {"activate kwrite 200+1000ms", "keys ctrl+c"}},
        {"KWrite pastes with Ctrl+V", {"kwrite", 10, false, 100, false}, [](FakeDesktop&) {}, Step::paste, "ok",
         {"activate kwrite 150+1000ms", "keys ctrl+v"}},
        {"an unknown editor trusts its copy", {"Geany", 10, false, 100, true}, [](FakeDesktop& d) { d.copies = "x"; },
         Step::copy, "ok clipboard", {"activate Geany 200+1000ms", "keys ctrl+c"}},
        {"Konsole pastes with Shift+Insert", {"konsole", 10, true, kTerminalPid, false}, [](FakeDesktop&) {},
         Step::paste, "ok", {"activate konsole 150+1000ms", "keys shift+Insert"}},
        {"Konsole's line replaced", {"konsole", 10, true, kTerminalPid, false}, [](FakeDesktop&) {}, Step::replace,
         "ok pasted", {"activate konsole 150+1000ms", "keys ctrl+e ctrl+u shift+Insert"}},
        // Alacritty owns PRIMARY through a second connection of its process.
        {"Alacritty's PRIMARY by its process", {"Alacritty", 10, true, kTerminalPid, false},
         [](FakeDesktop& d) { d.primary_process_owner = 10; }, Step::copy, "ok primary", {}},
        {"xterm's PRIMARY only by its own client", {"XTerm", 10, true, kTerminalPid, false},
         [](FakeDesktop& d) { d.primary_process_owner = 10; }, Step::copy, "ok nothing", {}},
    };
    for (const AppCase& c : cases) {
        FakeDesktop desktop;
        desktop.windows = {c.window, {"quillbox", 3, false, 300, false}};
        desktop.active = 3;
        c.setup(desktop);
        std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &desktop);
        Recipe recipe(parts, parts, parts, [](long pid) { return pid == kTerminalPid; });
        const AppRef target{c.window.name, c.window.handle, c.window.terminal};
        std::string outcome;
        switch (c.step) {
            case Step::copy: outcome = text(recipe.copy(target)); break;
            case Step::paste: outcome = text(recipe.paste(target)); break;
            case Step::replace: outcome = text(recipe.terminal_replace(target)); break;
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        EXPECT_EQ(desktop.log, c.log) << c.what;
    }
}

// A terminal's PRIMARY counts only when it was set during the terminal's
// latest turn in front: the windows' turns as the monitor saw them.
TEST(Recipe, TerminalsTakeOnlyASelectionMadeInThemSinceTheyTookTheFocus) {
    enum Act { front_editor, front_xterm, front_ours, select_in_front };
    struct ProvenanceCase {
        const char* what;
        bool owner_known;  // X11 says who owns PRIMARY; Wayland does not
        std::vector<Act> acts;
        const char* outcome;
    };
    const ProvenanceCase cases[] = {
        {"selected in the terminal, then the press", false, {front_xterm, select_in_front, front_ours}, "ok primary"},
        {"the same on X11", true, {front_xterm, select_in_front, front_ours}, "ok primary"},
        {"the terminal still in front at the press", false, {front_xterm, select_in_front}, "ok primary"},
        {"selected in the editor, the terminal in front", false, {front_editor, select_in_front, front_xterm, front_ours},
         "ok nothing"},
        {"selected before the terminal last took the focus", false,
         {front_xterm, select_in_front, front_editor, front_xterm, front_ours}, "ok nothing"},
        {"the same on X11, where the terminal still owns it", true,
         {front_xterm, select_in_front, front_editor, front_xterm, front_ours}, "ok nothing"},
        {"selected before this app saw any window", false, {select_in_front, front_xterm, front_ours}, "ok nothing"},
        {"a new selection after coming back", false,
         {front_xterm, select_in_front, front_editor, front_xterm, select_in_front, front_ours}, "ok primary"},
    };
    for (const ProvenanceCase& c : cases) {
        World world;
        world.desktop.knows_primary_owner = c.owner_known;
        world.desktop.primary_changes = 0;
        std::shared_ptr<FakeDesktop> parts(std::shared_ptr<FakeDesktop>{}, &world.desktop);
        Recipe recipe(parts, parts, parts);
        for (Act act : c.acts) {
            if (act == select_in_front) {
                world.desktop.select_in_front("hello");
                continue;
            }
            world.desktop.active = act == front_editor ? 1 : act == front_xterm ? 2 : 3;
            recipe.frontmost_app();  // the monitor, told of the change
        }
        EXPECT_EQ(text(recipe.copy(AppRef{"XTerm", 2, true})), c.outcome) << c.what;
        EXPECT_EQ(world.desktop.log, std::vector<std::string>{}) << c.what;
    }
}

}  // namespace
}  // namespace quillbox::test
