// The platform services the pages reach through the service routes. Built by
// the platform's factory (real) or by the tests (fakes).
#pragma once

#include <memory>

#include "services/clipboard_service.h"
#include "services/config_values.h"
#include "services/credential_store.h"
#include "services/global_shortcuts.h"
#include "services/http_client.h"
#include "services/login_item.h"
#include "services/notification_service.h"
#include "services/opener.h"
#include "services/settings_store.h"

namespace quillbox {

struct ServiceSet {
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::shared_ptr<ClipboardService> clipboard;
    std::shared_ptr<NotificationService> notification;
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<LoginItem> login_item;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<const ConfigValues> config;
};

}  // namespace quillbox
