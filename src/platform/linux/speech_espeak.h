// Speech through the espeak-ng library, where speech-dispatcher has no voice:
// the text is synthesized into samples, then played through the sound theme's
// player (libcanberra) from a WAV file in the runtime folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/speech.h"

namespace quillbox::speech {

struct Samples {
    int rate = 0;  // per second
    std::vector<std::int16_t> pcm;
    std::string voice;  // the espeak-ng voice used ("de")
    double seconds() const { return rate ? static_cast<double>(pcm.size()) / rate : 0; }
};

// The espeak-ng voice for one of the pages' language codes ("zh-TW" → "yue" is
// not it: Mandarin "cmn" reads both Chinese scripts).
std::string espeak_voice_for(const std::string& language);

class EspeakSpeech final : public Speech {
public:
    EspeakSpeech();
    ~EspeakSpeech() override;

    Availability status() override;
    Result<void> speak(const std::string& text, const std::string& language, std::function<void()> ended) override;
    void stop() override;

    // The text as samples, the way speak would play it; a stop ends it early.
    Result<Samples> synthesize(const std::string& text, const std::string& language);

private:
    struct Player;
    std::shared_ptr<Player> player_;
    std::atomic<unsigned> generation_{0};  // each speak or stop starts a new one
};

// The one speech engine of this machine: speech-dispatcher when it has a
// voice module beyond the generic and dummy ones, else espeak-ng, else an
// engine that says why there is none.
std::shared_ptr<Speech> make_speech();

}  // namespace quillbox::speech
