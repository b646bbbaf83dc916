// The X11 parts without an X server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "automation/automation_core.h"
#include "x11_recipe.h"

namespace quillbox::test {
namespace {

using automation::AutomationCore;

TEST(X11Unavailable, NoDisplayGivesAClearError) {
    ::unsetenv("DISPLAY");
    AutomationCore core(x11_recipe());
    auto front = core.get_target_app();
    ASSERT_FALSE(front.ok());
    EXPECT_EQ(front.error().message, "Failed to get active app: no X display (DISPLAY is not set)");
    const std::string keys = "Keyboard automation needs an X11 session with the XTEST extension: "
                             "no X display (DISPLAY is not set)";
    auto copy = core.simulate_copy();
    ASSERT_FALSE(copy.ok());
    EXPECT_EQ(copy.error().message, keys);
    auto terminal = core.simulate_terminal_replace();
    ASSERT_FALSE(terminal.ok());
    EXPECT_EQ(terminal.error().message, "Terminal replace failed: " + keys);
}

}  // namespace
}  // namespace quillbox::test
