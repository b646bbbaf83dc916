// Whether a status-bar host shows StatusNotifierItems: the watcher
// org.kde.StatusNotifierWatcher on the session bus and its
// IsStatusNotifierHostRegistered, followed as hosts and watchers come and go.
// Without a host (GNOME without its extension) the status items are invisible.
#pragma once

#include <functional>

typedef struct _GDBusConnection GDBusConnection;

namespace quillbox {

class TrayPresence {
public:
    TrayPresence() = default;
    TrayPresence(const TrayPresence&) = delete;
    TrayPresence& operator=(const TrayPresence&) = delete;

    // Asks once, synchronously (bounded), then follows changes. Main thread.
    void start();
    bool present() const { return present_; }
    // Called on the main thread when present() changes.
    void on_change(std::function<void(bool)> changed) { changed_ = std::move(changed); }

private:
    void ask_async();
    void set(bool present);

    GDBusConnection* bus_ = nullptr;
    bool present_ = false;
    std::function<void(bool)> changed_;
};

}  // namespace quillbox
