// Linux sound cues: the cue table points at sounds the freedesktop theme has.
#include <gtest/gtest.h>

#include <canberra.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/sound_canberra.h"

namespace quillbox::test {
namespace {

using namespace quillbox::sound;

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

// What playing one cue through the ALSA backend writes to stderr.
std::string stderr_of_one_alsa_cue() {
    ca_context* ctx = nullptr;
    if (ca_context_create(&ctx) != CA_SUCCESS) return "";
    ca_context_set_driver(ctx, "alsa");
    testing::internal::CaptureStderr();
    (void)ca_context_play(ctx, 0, CA_PROP_EVENT_ID, "message", nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    ca_context_destroy(ctx);
    return err;
}

bool has_sound_card() {
    std::ifstream cards("/proc/asound/cards");
    std::stringstream text;
    text << cards.rdbuf();
    return cards && text.str().find("no soundcards") == std::string::npos && !text.str().empty();
}

// On a machine without a sound card the ALSA library explains, at every cue,
// that it found none; the app's log must not fill up with that.
TEST(LinuxSoundCues, NoAlsaLinesOnAMachineWithoutASoundCard) {
    if (has_sound_card()) GTEST_SKIP() << "this machine has a sound card";
    const std::string before = stderr_of_one_alsa_cue();
    if (before.find("ALSA lib") == std::string::npos) GTEST_SKIP() << "the ALSA backend printed nothing here";
    silence_sound_library_errors();
    EXPECT_EQ(stderr_of_one_alsa_cue(), "");
}

}  // namespace
}  // namespace quillbox::test
