// ClipboardService on the GTK CLIPBOARD selection. All GTK work is posted to
// the main thread; reads use the asynchronous request so the loop keeps
// running (and keeps answering paste requests while we own the clipboard).
#pragma once

#include "services/clipboard_service.h"
#include "shell/main_thread.h"

namespace quillbox {

class GtkClipboardService : public ClipboardService {
public:
    explicit GtkClipboardService(MainThread& main) : main_(main) {}
    void read_text(std::function<void(Result<std::string>)> done) override;
    void write_text(const std::string& text, std::function<void(Result<void>)> done) override;

private:
    MainThread& main_;
};

}  // namespace quillbox
