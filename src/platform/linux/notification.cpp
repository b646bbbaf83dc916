#include "platform/linux/notification.h"

#include <gio/gio.h>

#include "platform/linux/holders.h"

namespace quillbox {

Result<void> GioNotificationService::notify(const std::string& title, const std::string& body) {
    main_.post([title, body] {
        GApplication* app = g_application_get_default();
        if (!app) return;
        GObjectHolder<GNotification> n(g_notification_new(title.c_str()));
        if (!body.empty()) g_notification_set_body(n.get(), body.c_str());
        g_application_send_notification(app, nullptr, n.get());
    });
    return {};
}

}  // namespace quillbox
