// GTK set up once per test program, on the thread that runs the tests.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace quillbox::test {

// Fails the calling test when there is no X display (run under with-desktop.sh).
inline bool gtk_ready() {
    static const bool ok = [] {
        gdk_set_allowed_backends("x11");
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ok;
}

// Runs a command line to its end; its exit status.
inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace quillbox::test
