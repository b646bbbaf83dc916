#include "main/platform_services.h"

#include "platform/linux/autostart.h"
#include "platform/linux/curl_http.h"
#include "platform/linux/gtk_clipboard.h"
#include "platform/linux/notification.h"
#include "platform/linux/opener.h"
#include "platform/linux/secret_store.h"
#include "platform/linux/x11_shortcuts.h"

namespace quillbox {

ServiceSet make_platform_services(MainThread& main) {
    ServiceSet set;
    // The six start-up services, in their fixed order.
    set.shortcuts = std::make_shared<X11GlobalShortcuts>(main);
    set.clipboard = std::make_shared<GtkClipboardService>(main);
    set.notification = std::make_shared<GioNotificationService>(main);
    set.store = std::make_shared<JsonFileStore>(default_data_folder());
    set.opener = std::make_shared<GioOpener>();
    set.login_item = std::make_shared<XdgAutostart>();
    // Then what the pages use besides.
    set.credentials = std::make_shared<SecretCredentialStore>();
    set.http = std::make_shared<CurlHttpClient>();
    set.config = std::make_shared<const ConfigValues>(load_config(default_config_path()));
    return set;
}

}  // namespace quillbox
