// NotificationService through GIO: sent as the default GApplication's
// notification when there is one, else dropped (nothing sends one today).
#pragma once

#include "services/notification_service.h"
#include "shell/main_thread.h"

namespace quillbox {

class GioNotificationService : public NotificationService {
public:
    explicit GioNotificationService(MainThread& main) : main_(main) {}
    bool permission_granted() override { return true; }
    Result<void> notify(const std::string& title, const std::string& body) override;

private:
    MainThread& main_;
};

}  // namespace quillbox
