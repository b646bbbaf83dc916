// The routes of offline translation: "offline.modes", "offline.translate",
// "offline.cancel".
#pragma once

#include "offline/apertium.h"
#include "shell/service_router.h"

namespace quillbox::offline {

// offline.modes → {installed, dataDir, modes, desktopLanguage}: read afresh
// on every call (the settings page asks when its window is shown).
// offline.translate {id, mode, text, timeoutMs?, keepMarks?} → {text}; runs
// on the worker that took the call. offline.cancel {id} ends that run (its
// process group is killed) with the code "cancelled".
void register_offline_routes(ServiceRouter& router, const ApertiumSetup& setup);

}  // namespace quillbox::offline
