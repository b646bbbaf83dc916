// Plain-text clipboard, the X PRIMARY selection, and keeping the user's
// clipboard across a paste. Every call completes through a callback so that
// the GTK main loop never waits for another client; the callback may run on
// the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace quillbox {

// CLIPBOARD is what copy and paste keys use; PRIMARY is the text an
// application shows selected (X11), which terminals paste with Shift+Insert.
enum class ClipboardSelection { clipboard, primary };

// What a save left out: each format it could not keep, with the reason in
// words ("no answer within 0.25 s", "larger than …"), for the user's console.
struct ClipboardSaveReport {
    struct LeftOut {
        std::string format;
        std::string reason;
    };
    std::vector<LeftOut> left_out;
};

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // Gives "" when the selection holds no text. Fails when the owner does
    // not answer within the service's bound; a late answer is dropped.
    virtual void read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) = 0;
    virtual void write_text(const std::string& text, ClipboardSelection which,
                            std::function<void(Result<void>)> done) = 0;
    // Keeps a copy of what the clipboard holds now (its formats, within
    // limits) for restore(); a format that does not arrive in time, or is
    // too large, is left out and named in the report. Fails only when the
    // owner does not even say which formats it has.
    virtual void save(std::function<void(Result<ClipboardSaveReport>)> done) = 0;
    // Once another application has fetched the text last written to the
    // clipboard, puts the saved contents back and answers true. Answers
    // false, changing nothing, when nothing was saved or nobody fetched the
    // text within the bound (the text then stays).
    virtual void restore(std::function<void(Result<bool>)> done) = 0;
    // Puts the saved contents back at once, whoever holds the clipboard: a
    // flow that ended before its paste (an error, a cancel) gives back what
    // the copy replaced. Answers false when nothing was saved.
    virtual void restore_now(std::function<void(Result<bool>)> done) = 0;
};

}  // namespace quillbox
