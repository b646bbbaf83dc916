// Reading a text aloud, on this machine only: nothing is sent anywhere.
#pragma once

#include <functional>
#include <string>

#include "shell/result.h"

namespace quillbox {

class Speech {
public:
    struct Availability {
        bool available = false;
        std::string engine;  // "speech-dispatcher", "espeak-ng"
        std::string reason;  // why there is none, in the user's words
    };
    virtual ~Speech() = default;
    virtual Availability status() = 0;
    // Starts reading `text` with a voice of `language` (the pages' code; ""
    // or "auto": guessed from the letters). `ended` runs once, from any
    // thread, when the reading ends or is stopped; a newer speak stops this one.
    virtual Result<void> speak(const std::string& text, const std::string& language, std::function<void()> ended) = 0;
    virtual void stop() = 0;
};

// A language for text whose language nobody said, from its letters: the
// script's most spoken language, English for Latin letters.
std::string guess_language(const std::string& text);

}  // namespace quillbox
