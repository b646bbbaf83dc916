#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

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

// Cancels the call's GCancellable when the time-out passes first.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, timeout, [this] { return finished_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        cv_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

struct GErrorPtr {
    GError* e = nullptr;
    ~GErrorPtr() {
        if (e) g_error_free(e);
    }
};

// libsecret's messages name the bus or the collection, never the secret.
Error store_error(const GError* e, Deadline& deadline, std::chrono::milliseconds timeout) {
    if (deadline.expired())
        return make_error("The credential store did not answer within " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                          " s (is the keyring waiting to be unlocked?)");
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
    Deadline deadline(timeout_);
    GErrorPtr err;
    gchar* secret = secret_password_lookup_sync(api_key_schema(), deadline.cancellable(), &err.e, "account",
                                                account.c_str(), nullptr);
    if (err.e) {
        if (secret) secret_password_free(secret);
        return store_error(err.e, deadline, timeout_);
    }
    if (!secret) return std::optional<std::string>{};
    std::optional<std::string> value{std::string(secret)};
    secret_password_free(secret);  // wipes the copy libsecret handed us
    return value;
}

Result<void> SecretCredentialStore::set(const std::string& account, const std::string& secret) {
    if (auto ok = check_account(account); !ok) return ok.error();
    Deadline deadline(timeout_);
    GErrorPtr err;
    const std::string label = "LumoTranslate API key (" + account + ")";
    gboolean ok = secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), deadline.cancellable(), &err.e, "account",
                                             account.c_str(), nullptr);
    if (!ok || err.e) return store_error(err.e, deadline, timeout_);
    return {};
}

Result<void> SecretCredentialStore::remove(const std::string& account) {
    if (auto ok = check_account(account); !ok) return ok.error();
    Deadline deadline(timeout_);
    GErrorPtr err;
    // FALSE without an error only means there was nothing to delete.
    secret_password_clear_sync(api_key_schema(), deadline.cancellable(), &err.e, "account", account.c_str(), nullptr);
    if (err.e) return store_error(err.e, deadline, timeout_);
    return {};
}

}  // namespace quillbox
