#include "platform/linux/portal/portal_bus.h"

#include "platform/linux/portal/app_identity.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

namespace quillbox::portal {
namespace {

struct HandlerBox {
    PortalBus::SignalHandler handler;
};

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
    static_cast<HandlerBox*>(data)->handler(parameters);
}

std::string message_of(const GError* e) { return e && e->message ? e->message : "unknown error"; }

}  // namespace

const char* refusal_text(std::uint32_t code) {
    switch (code) {
        case 0: return nullptr;
        case 1: return "the request was cancelled in the desktop's dialog";
        default: return "the desktop refused the request";
    }
}

Subscription& Subscription::operator=(Subscription&& o) noexcept {
    if (this != &o) {
        reset();
        bus_ = std::move(o.bus_);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

void Subscription::reset() {
    if (bus_ && id_) bus_->unsubscribe(id_);
    id_ = 0;
    bus_.reset();
}

namespace {

Result<GObjectHolder<GDBusConnection>> open_connection() {
    GErrorHolder err;
    GCharsHolder address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
    if (!address) return make_error("no session bus: " + message_of(err.get()));
    GObjectHolder<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, err.out()));
    if (!connection) return make_error("cannot connect to the session bus: " + message_of(err.get()));
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    return connection;
}

bool register_app_id(GDBusConnection* connection, const std::string& app_id) {
    GVariantHolder answer(g_dbus_connection_call_sync(
        connection, kPortalName, kPortalPath, "org.freedesktop.host.portal.Registry", "Register",
        g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    return static_cast<bool>(answer);
}

}  // namespace

Result<std::shared_ptr<PortalBus>> PortalBus::connect(const std::string& app_id) {
    auto connection = open_connection();
    if (!connection) return connection.error();
    std::shared_ptr<PortalBus> bus(new PortalBus());
    // Host apps name themselves where the portal lets them (newer portals,
    // as the first call of the connection); older ones read the id from the
    // systemd unit, which may have to be made first. The portal keeps what it
    // found per connection: after a move, a fresh one.
    bus->registered_ = register_app_id(connection.value().get(), app_id);
    if (!bus->registered_ && ensure_app_scope(app_id) == AppScope::Moved) {
        g_dbus_connection_close_sync(connection.value().get(), nullptr, nullptr);
        connection = open_connection();
        if (!connection) return connection.error();
    }
    bus->connection_ = std::move(connection).value();

    std::string unique = g_dbus_connection_get_unique_name(bus->connection_.get());
    if (!unique.empty() && unique[0] == ':') unique.erase(0, 1);
    for (char& c : unique)
        if (c == '.') c = '_';
    bus->sender_ = unique;

    bus->context_.reset(g_main_context_new());
    bus->loop_.reset(g_main_loop_new(bus->context_.get(), FALSE));
    bus->thread_ = std::thread([ctx = bus->context_.get(), loop = bus->loop_.get()] {
        g_main_context_push_thread_default(ctx);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(ctx);
    });
    bus->signal_thread_ = std::make_unique<GlibMainThread>(bus->context_.get(), bus->thread_.get_id());
    return bus;
}

Result<std::shared_ptr<PortalBus>> PortalBus::shared(const std::string& app_id) {
    static std::mutex mutex;
    static std::weak_ptr<PortalBus> current;
    std::lock_guard lock(mutex);
    if (auto bus = current.lock()) return bus;
    auto bus = connect(app_id);
    if (bus) current = bus.value();
    return bus;
}

PortalBus::~PortalBus() {
    if (loop_) {
        g_main_loop_quit(loop_.get());
        // The last holder may let go on the signal thread itself.
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        if (thread_.joinable()) thread_.join();
        // Let the subscriptions' free functions run.
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
        loop_.reset();
    }
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
    signal_thread_.reset();
    context_.reset();
}

void PortalBus::run(const std::function<void()>& fn) { signal_thread_->invoke_and_wait(fn); }

Subscription PortalBus::subscribe(const char* interface, const char* member, const std::string& path,
                                  SignalHandler handler, const char* sender) {
    guint id = 0;
    auto* box = new HandlerBox{std::move(handler)};
    // Subscribed on the signal thread: GDBus delivers to the context current at subscription.
    run([&] {
        id = g_dbus_connection_signal_subscribe(connection_.get(), sender, interface, member, path.c_str(), nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, on_signal, box,
                                                [](gpointer p) { delete static_cast<HandlerBox*>(p); });
    });
    return Subscription(shared_from_this(), id);
}

Result<guint> PortalBus::export_object(const std::string& path, const char* xml, MethodHandler handler) {
    GErrorHolder err;
    Holder<GDBusNodeInfo, g_dbus_node_info_unref> info(g_dbus_node_info_new_for_xml(xml, err.out()));
    if (!info || !info->interfaces || !info->interfaces[0]) return make_error("bad interface description");
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer data) {
            GVariant* reply = (*static_cast<MethodHandler*>(data))(sender ? sender : "", method, params);
            g_dbus_method_invocation_return_value(invocation, reply);
        },
        nullptr, nullptr, {}};
    guint id = 0;
    auto* box = new MethodHandler(std::move(handler));
    // Registered on the signal thread: calls are dispatched to the context current here.
    run([&] {
        id = g_dbus_connection_register_object(connection_.get(), path.c_str(), info->interfaces[0], &vtable, box,
                                               [](gpointer p) { delete static_cast<MethodHandler*>(p); }, err.out());
    });
    if (!id) return make_error("cannot serve " + path + ": " + message_of(err.get()));
    return id;
}

void PortalBus::unexport(guint id) { g_dbus_connection_unregister_object(connection_.get(), id); }

void PortalBus::unsubscribe(guint id) { g_dbus_connection_signal_unsubscribe(connection_.get(), id); }

std::string PortalBus::new_token() {
    static thread_local std::mt19937 rng(std::random_device{}());
    std::lock_guard lock(token_mutex_);
    return "qb" + std::to_string(getpid()) + "_" + std::to_string(++token_counter_) + "_" + std::to_string(rng() % 100000);
}

std::string PortalBus::object_path_for(const char* kind, const std::string& token) const {
    return std::string(kPortalPath) + "/" + kind + "/" + sender_ + "/" + token;
}

Result<GVariantHolder> PortalBus::call(const char* name, const char* path, const char* interface, const char* method,
                                       GVariant* params, const GVariantType* reply, std::chrono::milliseconds bound) {
    GErrorHolder err;
    GVariantHolder answer(g_dbus_connection_call_sync(connection_.get(), name, path, interface, method, params, reply,
                                                      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(bound.count()),
                                                      nullptr, err.out()));
    if (!answer) {
        if (err) g_dbus_error_strip_remote_error(err.get());
        return make_error(std::string(interface) + "." + method + " failed: " + message_of(err.get()));
    }
    return answer;
}

Result<Response> PortalBus::request(const char* interface, const char* method,
                                    const std::function<GVariant*(GVariantBuilder* options)>& params,
                                    std::chrono::milliseconds bound, const std::atomic_bool* give_up) {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Response> response;
    };
    auto state = std::make_shared<State>();
    auto handler = [state](GVariant* p) {
        if (!g_variant_is_of_type(p, G_VARIANT_TYPE("(ua{sv})"))) return;
        Response r;
        GVariant* results = nullptr;
        g_variant_get(p, "(u@a{sv})", &r.code, &results);
        r.results = GVariantHolder(results);
        std::lock_guard lock(state->mutex);
        if (!state->response) state->response = std::move(r);
        state->cv.notify_all();
    };
    const std::string token = new_token();
    const std::string expected = object_path_for("request", token);
    // Subscribed before the call, so an answer cannot slip past.
    Subscription first = subscribe("org.freedesktop.portal.Request", "Response", expected, handler);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    GVariant* args = params(&options);
    auto handle = call_portal(interface, method, args, G_VARIANT_TYPE("(o)"), std::chrono::seconds(10));
    if (!handle) return handle.error();
    const gchar* path = nullptr;
    g_variant_get(handle.value().get(), "(&o)", &path);
    Subscription second;
    if (expected != path) second = subscribe("org.freedesktop.portal.Request", "Response", path, handler);

    std::unique_lock lock(state->mutex);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool answered = false;
    while (!(answered = state->response.has_value())) {
        if (give_up && give_up->load()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        state->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(100)));
    }
    if (!answered) {
        lock.unlock();
        (void)call(kPortalName, path, "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
                   std::chrono::seconds(2));
        return make_error(std::string(interface) + "." + method + ": no answer within " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " s",
                          ErrorKind::timeout);
    }
    Response r = std::move(*state->response);
    if (!r.results) r.results = GVariantHolder(g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
    return r;
}

}  // namespace quillbox::portal
