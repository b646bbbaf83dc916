// The routes of the screen-area reading and of the speech:
//   screen.read_area {sourceLang} → {text, language, packs, scale, cutShort}
//     (the user picks an area; text "" when it holds none; a cancel is an
//     error of code "cancelled")
//   speech.status → {available, engine, reason}
//   speech.speak {text, language} → null once the reading has ended or was stopped
//   speech.stop → null
#pragma once

#include <memory>

#include "services/screen_text.h"
#include "services/speech.h"
#include "shell/service_router.h"

namespace quillbox {

void register_screen_routes(ServiceRouter& router, std::shared_ptr<ScreenText> screen, std::shared_ptr<Speech> speech);

}  // namespace quillbox
