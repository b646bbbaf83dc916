#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/key_repeat.h"

namespace quillbox::test {
namespace {

// One key's events as a source reports them ("P 100": down at 100 ms, "R 130":
// up, "L": found up by a poll) and what the listeners hear.
std::vector<std::string> heard(const std::vector<std::string>& events) {
    KeyRepeatFilter filter;
    std::vector<std::string> out;
    for (const std::string& e : events) {
        const std::uint64_t t = e.size() > 2 ? std::stoull(e.substr(2)) : 0;
        if (e[0] == 'P' && filter.press(t)) out.push_back("Pressed " + std::to_string(t));
        if (e[0] == 'R' && filter.release(t)) out.push_back("Released " + std::to_string(t));
        if (e[0] == 'L' && filter.lifted()) out.push_back("Released");
    }
    return out;
}

TEST(KeyRepeatFilter, AHeldKeyIsOnePressWhicheverWayItRepeats) {
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::vector<std::string> heard;
    } cases[] = {
        {"a tap", {"P 100", "R 180"}, {"Pressed 100", "Released 180"}},
        {"detectable auto-repeat: presses while down", {"P 100", "P 760", "P 790", "P 820", "R 900"},
         {"Pressed 100", "Released 900"}},
        {"repeats as release and press with one time stamp", {"P 100", "R 760", "P 760", "R 790", "P 790", "R 900"},
         {"Pressed 100", "Released 760"}},
        {"repeats as a pair a few ms apart", {"P 100", "R 760", "P 762", "R 790", "P 791", "R 900", "P 1400", "R 1480"},
         {"Pressed 100", "Released 760", "Pressed 1400", "Released 1480"}},
        {"a second press 150 ms after the first is the user's", {"P 100", "R 180", "P 250", "R 330"},
         {"Pressed 100", "Released 180", "Pressed 250", "Released 330"}},
        {"no time stamps: only presses while down are repeats", {"P 0", "P 0", "R 0", "P 0", "R 0"},
         {"Pressed 0", "Released 0", "Pressed 0", "Released 0"}},
        {"found up by a poll, then pressed again at once", {"P 100", "P 760", "L", "P 770", "L"},
         {"Pressed 100", "Released", "Pressed 770", "Released"}},
        {"a release without its press", {"R 100", "P 300", "R 380"}, {"Pressed 300", "Released 380"}},
        {"a release lost under a grab: a press long after is the user's", {"P 100", "P 760", "P 790", "P 5000", "R 5080"},
         {"Pressed 100", "Pressed 5000", "Released 5080"}},
        {"a clock that went back is not a repeat", {"P 5000", "R 5080", "P 40", "R 90"},
         {"Pressed 5000", "Released 5080", "Pressed 40", "Released 90"}},
    };
    for (const Case& c : cases) EXPECT_EQ(heard(c.events), c.heard) << c.name;
}

}  // namespace
}  // namespace quillbox::test
