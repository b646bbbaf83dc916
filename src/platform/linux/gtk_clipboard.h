// ClipboardService on the GTK CLIPBOARD and PRIMARY selections. All GTK work
// is posted to the main thread; reads use the asynchronous requests so the
// loop keeps running (and keeps answering paste requests while we own the
// clipboard).
#pragma once

#include <chrono>
#include <memory>

#include "services/clipboard_keeper.h"
#include "services/clipboard_service.h"
#include "shell/main_thread.h"

namespace quillbox {

class GtkClipboardService : public ClipboardService {
public:
    struct Bounds {
        std::chrono::milliseconds read{5000};    // one read, owner to us
        std::chrono::milliseconds save{1000};    // the whole snapshot
        std::chrono::milliseconds fetch{1000};   // restore: the target fetching the paste (and the whole wait)
        std::chrono::milliseconds quiet{100};    // restore: no further fetch for this long
        std::chrono::milliseconds format{250};   // save: the list of formats, and each format
    };

    explicit GtkClipboardService(MainThread& main);
    GtkClipboardService(MainThread& main, Bounds bounds);
    ~GtkClipboardService() override;

    void read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) override;
    void write_text(const std::string& text, ClipboardSelection which, std::function<void(Result<void>)> done) override;
    void save(std::function<void(Result<ClipboardSaveReport>)> done) override;
    void restore(std::function<void(Result<bool>)> done) override;
    void restore_now(std::function<void(Result<bool>)> done) override;

    struct State;

private:
    MainThread& main_;
    Bounds bounds_;
    std::shared_ptr<State> state_;
    ClipboardKeeper keeper_;  // save and restore
};

}  // namespace quillbox
