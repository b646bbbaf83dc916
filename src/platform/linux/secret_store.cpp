#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/linux/holders.h"

namespace quillbox {
namespace {

const SecretSchema* api_key_schema() {
    static const SecretSchema schema = {
        "com.lumotranslate.app.ApiKey",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Runs one libsecret call on a thread of its own and waits at most timeout.
// Cancelling is not always enough (a bus that never finishes its handshake
// ignores the cancellable), so at the deadline the call is abandoned: its
// thread ends on its own when D-Bus gives up, and its result is dropped.
template <class T>
class DeadlineCall {
public:
    using Call = std::function<Result<T>(GCancellable*)>;

    static Result<T> run(std::chrono::milliseconds timeout, Call call) {
        auto state = std::make_shared<State>();
        std::thread([state, call = std::move(call)] {
            Result<T> r = call(state->cancellable.get());
            std::lock_guard lock(state->mutex);
            state->result.emplace(std::move(r));
            state->cv.notify_all();
        }).detach();
        std::unique_lock lock(state->mutex);
        if (state->cv.wait_for(lock, timeout, [&] { return state->result.has_value(); }))
            return std::move(*state->result);
        g_cancellable_cancel(state->cancellable.get());
        return make_error("The credential store did not answer within " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                          " s (is the keyring waiting to be unlocked?)");
    }

private:
    struct State {
        GObjectHolder<GCancellable> cancellable{g_cancellable_new()};
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<T>> result;
    };
};

// secret_password_free wipes the copy libsecret handed us.
using SecretHolder = Holder<gchar, secret_password_free>;

// libsecret's messages name the bus or the collection, never the secret.
Error store_error(const GError* e) {
    return make_error(std::string("Cannot use the credential store (Secret Service): ") +
                      (e && e->message ? e->message : "unknown error"));
}

Result<void> check_account(const std::string& account) {
    if (account.empty()) return make_error("Credential account must not be empty");
    return {};
}

}  // namespace

Result<std::optional<std::string>> SecretCredentialStore::get(const std::string& account) {
    if (auto ok = check_account(account); !ok) return ok.error();
    return DeadlineCall<std::optional<std::string>>::run(
        timeout_, [account](GCancellable* cancellable) -> Result<std::optional<std::string>> {
            GErrorHolder err;
            SecretHolder secret(secret_password_lookup_sync(api_key_schema(), cancellable, err.out(), "account",
                                                            account.c_str(), nullptr));
            if (err) return store_error(err.get());
            if (!secret) return std::optional<std::string>{};
            return std::optional<std::string>{std::string(secret.get())};
        });
}

Result<void> SecretCredentialStore::set(const std::string& account, const std::string& secret) {
    if (auto ok = check_account(account); !ok) return ok.error();
    return DeadlineCall<void>::run(timeout_, [account, secret](GCancellable* cancellable) -> Result<void> {
        GErrorHolder err;
        const std::string label = "LumoTranslate API key (" + account + ")";
        gboolean ok = secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), cancellable, err.out(), "account", account.c_str(),
                                                 nullptr);
        if (!ok || err) return store_error(err.get());
        return {};
    });
}

Result<void> SecretCredentialStore::remove(const std::string& account) {
    if (auto ok = check_account(account); !ok) return ok.error();
    return DeadlineCall<void>::run(timeout_, [account](GCancellable* cancellable) -> Result<void> {
        GErrorHolder err;
        // FALSE without an error only means there was nothing to delete.
        secret_password_clear_sync(api_key_schema(), cancellable, err.out(), "account", account.c_str(), nullptr);
        if (err) return store_error(err.get());
        return {};
    });
}

}  // namespace quillbox
