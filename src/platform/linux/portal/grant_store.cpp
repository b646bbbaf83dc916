#include "platform/linux/portal/grant_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/holders.h"
#include "shell/deadline.h"
#include "shell/identity.h"

namespace quillbox::portal {
namespace {

const SecretSchema* grant_schema() {
    static const SecretSchema schema = {
        QUILLBOX_APP_ID ".PortalGrant",
        SECRET_SCHEMA_NONE,
        {{"portal", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// A keyring waiting for its unlock prompt ignores cancellation for long:
// nothing after `bound` (call_within).
std::optional<std::string> bounded(std::chrono::milliseconds bound,
                                   std::function<std::optional<std::string>(GCancellable*)> call) {
    return call_within<std::optional<std::string>>(bound, std::move(call)).value_or(std::nullopt);
}

}  // namespace

std::optional<std::string> SecretGrantStore::load() {
    return bounded(bound_, [portal = portal_](GCancellable* cancellable) -> std::optional<std::string> {
        GErrorHolder err;
        GCharsHolder token(secret_password_lookup_sync(grant_schema(), cancellable, err.out(), "portal",
                                                       portal.c_str(), nullptr));
        if (!token || !*token.get()) return std::nullopt;
        return std::string(token.get());
    });
}

void SecretGrantStore::save(const std::string& token) {
    (void)bounded(bound_, [portal = portal_, token](GCancellable* cancellable) -> std::optional<std::string> {
        GErrorHolder err;
        const std::string label = "LumoTranslate desktop permission (" + portal + ")";
        secret_password_store_sync(grant_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(),
                                   cancellable, err.out(), "portal", portal.c_str(), nullptr);
        return std::nullopt;
    });
}

}  // namespace quillbox::portal
