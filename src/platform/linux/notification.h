// NotificationService through GIO: a GNotification sent by the app's
// GApplication, whose backend talks to the desktop's notification server
// (org.freedesktop.Notifications, or GNOME's org.gtk.Notifications). Each one
// opens the settings window when clicked ("app.settings").
#pragma once

#include "services/notification_service.h"
#include "shell/main_thread.h"

namespace quillbox {

class GioNotificationService : public NotificationService {
public:
    explicit GioNotificationService(MainThread& main) : main_(main) {}
    // True only while a notification server is running or can be started on the session bus.
    bool permission_granted() override;
    Result<void> notify(const std::string& title, const std::string& body) override;

private:
    MainThread& main_;
};

// Whether the session bus has a notification server (running or activatable). Any thread.
bool notification_server_present();

}  // namespace quillbox
