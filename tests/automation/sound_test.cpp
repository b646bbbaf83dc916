// Linux sound cues: the cue table points at sounds the freedesktop theme has.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/sound_canberra.h"

namespace quillbox::test {
namespace {

using namespace quillbox::x11;

TEST(LinuxSoundCues, CueTableUsesThemeSounds) {
    const std::pair<const char*, const char*> cases[] = {
        {"start", "audio-volume-change"}, {"success", "complete"}, {"error", "dialog-error"},
        {"Success", "message"},           {"", "message"},         {"other", "message"},
    };
    for (auto [type, id] : cases) {
        EXPECT_EQ(sound_event_id(type), id) << type;
        const auto file = std::filesystem::path("/usr/share/sounds/freedesktop/stereo") / (std::string(id) + ".oga");
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
}

}  // namespace
}  // namespace quillbox::test
