// Speech through speech-dispatcher (libspeechd), the desktop's speech service,
// which honours the user's voice and rate settings.
#pragma once

#include <memory>

#include "services/speech.h"

namespace quillbox::speech {

// Null unless speech-dispatcher is installed with a voice module of its own
// (not only the generic and dummy ones, which speak nothing on a fresh install).
std::shared_ptr<Speech> make_speech_dispatcher();

}  // namespace quillbox::speech
