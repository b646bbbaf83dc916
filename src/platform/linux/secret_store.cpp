#include "platform/linux/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>

#include "platform/linux/holders.h"
#include "shell/deadline.h"
#include "shell/identity.h"

namespace quillbox {
namespace {

const SecretSchema* api_key_schema() {
    static const SecretSchema schema = {
        QUILLBOX_APP_ID ".ApiKey",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// One libsecret call, abandoned at the timeout (call_within).
template <class T>
struct DeadlineCall {
    static Result<T> run(std::chrono::milliseconds timeout, std::function<Result<T>(GCancellable*)> call) {
        if (auto answer = call_within<Result<T>>(timeout, std::move(call))) return std::move(*answer);
        return make_error("The credential store did not answer within " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                              " s (is the keyring waiting to be unlocked?)",
                          ErrorKind::keyring_timeout);
    }
};

// An unlock prompt the user dismissed (libsecret itself reports it as
// "nothing found" or as success) or that failed: the service below turns
// either into an error of this domain.
GQuark dismissed_quark() { return g_quark_from_static_string("quillbox-keyring-prompt-dismissed"); }
enum PromptOutcome { kPromptDismissed = 1, kPromptFailed = 2 };

// A Secret Service answers, but its keyring stayed locked.
bool means_locked(const GError* e) {
    if (!e) return false;
    return e->domain == dismissed_quark() || g_error_matches(e, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
}

// Whether an error means there is no Secret Service on this session (none
// installed, no session bus), as opposed to a service that failed one call.
bool means_unavailable(const GError* e) {
    if (!e) return false;
    if (e->domain == G_DBUS_ERROR) {
        switch (e->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return true;
            default:
                return false;
        }
    }
    return false;
}

constexpr const char* kLockedMessage =
    "The keyring did not unlock: API keys cannot be read or saved until it is unlocked";

// libsecret's messages name the bus or the collection, never the secret.
// A prompt dismissed or failed is noted in `dismissed`.
Error store_error(const GError* e, std::atomic_bool& dismissed) {
    if (e && e->domain == dismissed_quark()) dismissed = true;
    const std::string detail = e && e->message ? e->message : "unknown error";
    if (means_locked(e)) return make_error(std::string(kLockedMessage) + " (" + detail + ")", ErrorKind::keyring_locked);
    return make_error("Cannot use the credential store (Secret Service): " + detail,
                      means_unavailable(e) ? ErrorKind::keyring_unavailable : ErrorKind::none);
}

// ---------------------------------------------------------------------------
// A SecretService that reports a dismissed prompt as an error.

struct QbSecretService {
    SecretService parent;
};
struct QbSecretServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(QbSecretService, qb_secret_service, SECRET_TYPE_SERVICE)

void qb_secret_service_init(QbSecretService*) {}

// libsecret hands back the prompt's result whether it was completed or
// dismissed; the "dismissed" member of its Completed signal is heard here.
// Subscribed before libsecret's own handler, so it runs first.
class DismissWatch {
public:
    explicit DismissWatch(SecretPrompt* prompt)
        : connection_(g_dbus_proxy_get_connection(G_DBUS_PROXY(prompt))) {
        id_ = g_dbus_connection_signal_subscribe(
            connection_, g_dbus_proxy_get_name_owner(G_DBUS_PROXY(prompt)), "org.freedesktop.Secret.Prompt",
            "Completed", g_dbus_proxy_get_object_path(G_DBUS_PROXY(prompt)), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                gboolean dismissed = FALSE;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
                    g_variant_get_child(parameters, 0, "b", &dismissed);
                if (dismissed) *static_cast<bool*>(data) = true;
            },
            &dismissed_, nullptr);
    }
    ~DismissWatch() { g_dbus_connection_signal_unsubscribe(connection_, id_); }
    DismissWatch(const DismissWatch&) = delete;
    DismissWatch& operator=(const DismissWatch&) = delete;

    // The prompt's outcome: a dismissal or a failure as an error of ours.
    GVariant* outcome(GVariant* result, GError* error, GError** out) const {
        if (error && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            if (result) g_variant_unref(result);
            g_set_error(out, dismissed_quark(), kPromptFailed, "the keyring's prompt failed: %s", error->message);
            g_error_free(error);
            return nullptr;
        }
        if (!error && (dismissed_ || !result)) {
            if (result) g_variant_unref(result);
            g_set_error_literal(out, dismissed_quark(), kPromptDismissed, "the keyring's prompt was dismissed");
            return nullptr;
        }
        if (error) g_propagate_error(out, error);
        return result;
    }

private:
    GDBusConnection* connection_;
    guint id_ = 0;
    bool dismissed_ = false;
};

GVariant* prompt_sync(SecretService*, SecretPrompt* prompt, GCancellable* cancellable, const GVariantType* type,
                      GError** error) {
    DismissWatch watch(prompt);
    GError* err = nullptr;
    GVariant* result = secret_prompt_perform_sync(prompt, nullptr, cancellable, type, &err);
    return watch.outcome(result, err, error);
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(self, cancellable, callback, user_data);
    g_task_set_task_data(task, new DismissWatch(prompt), [](gpointer p) { delete static_cast<DismissWatch*>(p); });
    secret_prompt_perform(prompt, nullptr, type, cancellable,
                          [](GObject* source, GAsyncResult* result, gpointer data) {
                              GTask* task = G_TASK(data);
                              auto* watch = static_cast<DismissWatch*>(g_task_get_task_data(task));
                              GError* err = nullptr;
                              GError* out = nullptr;
                              GVariant* value = watch->outcome(
                                  secret_prompt_perform_finish(SECRET_PROMPT(source), result, &err), err, &out);
                              if (out) g_task_return_error(task, out);
                              else g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
                              g_object_unref(task);
                          },
                          task);
}

GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void qb_secret_service_class_init(QbSecretServiceClass* klass) {
    klass->parent_class.prompt_sync = prompt_sync;
    klass->parent_class.prompt_async = prompt_async;
    klass->parent_class.prompt_finish = prompt_finish;
}

using ServiceHolder = GObjectHolder<SecretService>;
using AttributesHolder = Holder<GHashTable, g_hash_table_unref>;
using ValueHolder = Holder<SecretValue, secret_value_unref>;

// A connection of our own (not libsecret's shared one, whose prompts report
// dismissal as success).
Result<ServiceHolder> open_service(GCancellable* cancellable, std::atomic_bool& dismissed) {
    GErrorHolder err;
    ServiceHolder service(
        secret_service_open_sync(qb_secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, cancellable, err.out()));
    if (!service) return store_error(err.get(), dismissed);
    return service;
}

AttributesHolder attributes_for(const std::string& account) {
    return AttributesHolder(secret_attributes_build(api_key_schema(), "account", account.c_str(), nullptr));
}

Result<void> check_account(const std::string& account) {
    if (account.empty()) return make_error("Credential account must not be empty");
    return {};
}

}  // namespace

Result<void> SecretCredentialStore::usable() const {
    if (dismissed_->load())
        return make_error(std::string(kLockedMessage) + " (its prompt is not shown again during this session)",
                          ErrorKind::keyring_locked);
    return {};
}

Result<std::optional<std::string>> SecretCredentialStore::get(const std::string& account) {
    if (auto ok = check_account(account).and_then([&] { return usable(); }); !ok) return ok.error();
    return (DeadlineCall<std::optional<std::string>>::run(
        timeout_, [account, dismissed = dismissed_](GCancellable* cancellable) -> Result<std::optional<std::string>> {
            return open_service(cancellable, *dismissed).and_then([&](const ServiceHolder& service) -> Result<std::optional<std::string>> {
                GErrorHolder err;
                ValueHolder value(secret_service_lookup_sync(service.get(), api_key_schema(),
                                                             attributes_for(account).get(), cancellable, err.out()));
                if (err) return store_error(err.get(), *dismissed);
                if (!value) return std::optional<std::string>{};
                // secret_value_get_text answers null for a value that is not text.
                const gchar* text = secret_value_get_text(value.get());
                if (!text) return make_error("The credential store holds a key that is not text");
                return std::optional<std::string>{std::string(text)};
            });
        }));
}

Result<void> SecretCredentialStore::set(const std::string& account, const std::string& secret) {
    if (auto ok = check_account(account).and_then([&] { return usable(); }); !ok) return ok.error();
    return (DeadlineCall<void>::run(timeout_, [account, secret, dismissed = dismissed_](GCancellable* cancellable) -> Result<void> {
        return open_service(cancellable, *dismissed).and_then([&](const ServiceHolder& service) -> Result<void> {
            GErrorHolder err;
            const std::string label = "LumoTranslate API key (" + account + ")";
            ValueHolder value(secret_value_new(secret.c_str(), -1, "text/plain"));
            gboolean ok = secret_service_store_sync(service.get(), api_key_schema(), attributes_for(account).get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                    cancellable, err.out());
            if (!ok || err) return store_error(err.get(), *dismissed);
            return {};
        });
    }));
}

Result<void> SecretCredentialStore::remove(const std::string& account) {
    if (auto ok = check_account(account).and_then([&] { return usable(); }); !ok) return ok.error();
    return (DeadlineCall<void>::run(timeout_, [account, dismissed = dismissed_](GCancellable* cancellable) -> Result<void> {
        return open_service(cancellable, *dismissed).and_then([&](const ServiceHolder& service) -> Result<void> {
            GErrorHolder err;
            // FALSE without an error only means there was nothing to delete.
            secret_service_clear_sync(service.get(), api_key_schema(), attributes_for(account).get(), cancellable,
                                      err.out());
            if (err) return store_error(err.get(), *dismissed);
            return {};
        });
    }));
}

}  // namespace quillbox
