#include "platform/linux/portal/grant_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/holders.h"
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

// Runs `call` on a thread of its own and gives up on it after `bound` (a
// keyring waiting for its unlock prompt ignores cancellation for long).
std::optional<std::string> bounded(std::chrono::milliseconds bound,
                                   std::function<std::optional<std::string>(GCancellable*)> call) {
    struct State {
        GObjectHolder<GCancellable> cancellable{g_cancellable_new()};
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<std::string> answer;
    };
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call)] {
        auto answer = call(state->cancellable.get());
        std::lock_guard lock(state->mutex);
        state->answer = std::move(answer);
        state->done = true;
        state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->mutex);
    if (!state->cv.wait_for(lock, bound, [&] { return state->done; })) {
        g_cancellable_cancel(state->cancellable.get());
        return std::nullopt;
    }
    return state->answer;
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
