#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace quillbox {
namespace {

using ReadDone = std::function<void(Result<std::string>)>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    auto* done = static_cast<ReadDone*>(data);
    (*done)(std::string(text ? text : ""));
    delete done;
}

}  // namespace

void GtkClipboardService::read_text(std::function<void(Result<std::string>)> done) {
    main_.post([done = std::move(done)]() mutable {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!cb) {
            done(make_error("Clipboard is not available"));
            return;
        }
        gtk_clipboard_request_text(cb, on_text, new ReadDone(std::move(done)));
    });
}

void GtkClipboardService::write_text(const std::string& text, std::function<void(Result<void>)> done) {
    main_.post([text, done = std::move(done)] {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!cb) {
            done(make_error("Clipboard is not available"));
            return;
        }
        gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
        done(Result<void>());
    });
}

}  // namespace quillbox
