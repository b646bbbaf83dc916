#include "automation/terminals.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "automation/text.h"

namespace quillbox::automation {

namespace {

// Each terminal by every name it goes by, lower case: its WM_CLASS instance
// and class under X11, its app id under Wayland (often reverse-DNS). Whole
// names: a substring test would take "st" in "Steam" and "Postman".
constexpr std::string_view kTerminals[] = {
    "xterm", "uxterm",
    "urxvt", "rxvt", "rxvt-unicode",
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal",
    "org.gnome.console", "kgx",
    "org.gnome.ptyxis", "ptyxis",
    "konsole", "org.kde.konsole",
    "yakuake", "org.kde.yakuake",
    "xfce4-terminal", "org.xfce.terminal",
    "tilix", "com.gexperts.tilix",
    "terminator",
    "alacritty",
    "kitty",
    "wezterm", "org.wezfurlong.wezterm",
    "foot", "footclient",
    "st", "st-256color",
    "lxterminal",
    "mate-terminal",
    "qterminal",
    "sakura",
    "terminology",
    "io.elementary.terminal",
    "ghostty", "com.mitchellh.ghostty",
};

// Login shells and the shells people run in terminals, by process name.
bool is_shell(const std::string& comm) {
    static constexpr std::string_view kShells[] = {"bash", "zsh",  "fish", "sh",  "dash", "ksh",
                                                   "mksh", "tcsh", "csh",  "ash", "yash", "nu"};
    std::string_view name = comm;
    if (!name.empty() && name.front() == '-') name.remove_prefix(1);  // login shells
    return std::find(std::begin(kShells), std::end(kShells), name) != std::end(kShells);
}

struct ProcStat {
    std::string comm;
    long ppid = 0, pgrp = 0, tty = 0, tpgid = 0;
};

bool read_stat(const std::string& pid, ProcStat& out) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    out.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    char state;
    long session;
    return static_cast<bool>(rest >> state >> out.ppid >> out.pgrp >> session >> out.tty >> out.tpgid);
}

}  // namespace

bool is_terminal_name(std::string_view name) {
    const std::string lower = to_lower_unicode(name);
    return std::find(std::begin(kTerminals), std::end(kTerminals), lower) != std::end(kTerminals);
}

// A terminal shows a shell prompt when every terminal session it runs (its
// children with a controlling terminal) is a shell in the foreground of its
// terminal: no program of the user's is reading the keys. Anything else
// (a program running, ssh, a child we do not know, no process id) counts as
// busy, so the terminal is left alone.
bool terminal_at_shell_prompt(long terminal_pid) {
    if (terminal_pid <= 0) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    int shells = 0;
    bool busy = false;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcStat st;
        if (!read_stat(pid, st) || st.ppid != terminal_pid || st.tty == 0) continue;
        if (!is_shell(st.comm) || st.tpgid != st.pgrp) {
            busy = true;
            break;
        }
        ++shells;
    }
    ::closedir(proc);
    return !busy && shells > 0;
}

}  // namespace quillbox::automation
