// Plain-text clipboard. Both calls complete through a callback so that the
// GTK main loop never waits for another client; the callback may run on the
// main thread.
#pragma once

#include <functional>
#include <string>

#include "shell/result.h"

namespace quillbox {

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Gives "" when the clipboard holds no text.
    virtual void read_text(std::function<void(Result<std::string>)> done) = 0;
    virtual void write_text(const std::string& text, std::function<void(Result<void>)> done) = 0;
};

}  // namespace quillbox
