// A private session-bus connection for the desktop portals, with a thread of
// its own that delivers signals (Request responses, Activated, Closed). Method
// calls block their calling thread, with a bound; none may be made on the GTK
// main thread. The app identifier is registered first where the portal offers
// host-app registration.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/holders.h"
#include "shell/glib_main_thread.h"
#include "shell/result.h"

namespace quillbox::portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The answer of a portal Request: 0 granted, 1 the user cancelled, 2 refused
// or failed otherwise.
struct Response {
    std::uint32_t code = 2;
    GVariantHolder results;  // a{sv}, never null when code is 0
};

// What a Request answer means for the user, or nullptr when it was granted.
const char* refusal_text(std::uint32_t code);

class PortalBus;

// A signal subscription, dropped with this object.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<PortalBus> bus, guint id) : bus_(std::move(bus)), id_(id) {}
    Subscription(Subscription&& o) noexcept : bus_(std::move(o.bus_)), id_(std::exchange(o.id_, 0)) {}
    Subscription& operator=(Subscription&& o) noexcept;
    ~Subscription() { reset(); }
    void reset();

private:
    std::shared_ptr<PortalBus> bus_;
    guint id_ = 0;
};

class PortalBus : public std::enable_shared_from_this<PortalBus> {
public:
    using SignalHandler = std::function<void(GVariant* parameters)>;

    // Connects to the session bus and registers `app_id` with the portal when
    // it offers host-app registration (the portal otherwise takes the id from
    // the process's systemd scope).
    static Result<std::shared_ptr<PortalBus>> connect(const std::string& app_id);
    // One connection for every user in the process, made on first need and
    // kept while any of them holds it.
    static Result<std::shared_ptr<PortalBus>> shared(const std::string& app_id);
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    GDBusConnection* connection() const { return connection_.get(); }
    // Whether the portal accepted the app identifier from us.
    bool registered_app_id() const { return registered_; }

    // A method call to any name; `reply` may be null (no check).
    Result<GVariantHolder> call(const char* name, const char* path, const char* interface, const char* method,
                                GVariant* params, const GVariantType* reply, std::chrono::milliseconds bound);
    Result<GVariantHolder> call_portal(const char* interface, const char* method, GVariant* params,
                                       const GVariantType* reply, std::chrono::milliseconds bound) {
        return call(kPortalName, kPortalPath, interface, method, params, reply, bound);
    }

    // A portal method that answers through a Request object. `params` gets
    // the options builder (a{sv}, handle_token added) and returns the whole
    // argument tuple. Waits for the answer at most `bound`, or until
    // `*give_up` turns true (checked every 100 ms); then the request is closed
    // and the error says so.
    Result<Response> request(const char* interface, const char* method,
                             const std::function<GVariant*(GVariantBuilder* options)>& params,
                             std::chrono::milliseconds bound, const std::atomic_bool* give_up = nullptr);

    // Calls `handler` on this bus's thread for each matching signal: from any
    // sender, or only from `sender` (a well-known name stands for whichever
    // connection owns it when the signal comes, so no other client can fake it).
    Subscription subscribe(const char* interface, const char* member, const std::string& path, SignalHandler handler,
                           const char* sender = nullptr);

    // Serves the one interface described by `xml` at `path`; `handler` runs on
    // this bus's thread with the caller's unique name and answers the reply
    // (null for none). Withdrawn with the returned id through unexport.
    using MethodHandler = std::function<GVariant*(const std::string& sender, const std::string& method, GVariant* parameters)>;
    Result<guint> export_object(const std::string& path, const char* xml, MethodHandler handler);
    void unexport(guint id);
    // The unique name of this connection (":1.42").
    std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_.get()); }

    // A token unique within this connection, for handle_token / session_handle_token.
    std::string new_token();
    // The object path a Request or Session made with `token` will have.
    std::string object_path_for(const char* kind, const std::string& token) const;

private:
    friend class Subscription;
    PortalBus() = default;
    // Runs fn on the signal thread and waits for it (at once when called there).
    void run(const std::function<void()>& fn);
    void unsubscribe(guint id);

    GObjectHolder<GDBusConnection> connection_;
    Holder<GMainContext, g_main_context_unref> context_;
    Holder<GMainLoop, g_main_loop_unref> loop_;
    std::thread thread_;
    std::unique_ptr<GlibMainThread> signal_thread_;  // the dispatcher onto thread_
    std::string sender_;  // unique name, escaped for object paths
    bool registered_ = false;
    std::mutex token_mutex_;
    unsigned token_counter_ = 0;
};

}  // namespace quillbox::portal
