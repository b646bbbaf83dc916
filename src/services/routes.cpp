#include "services/routes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "shell/args.h"

namespace quillbox {
namespace {

Result<Json> null_or_error(const Result<void>& r) {
    if (!r) return r.error();
    return Json(nullptr);
}

// Runs body; an argument error replies at once.
#define QB_TRY_ARG(var, expr)           \
    auto var##_r = (expr);              \
    if (!var##_r) {                     \
        reply(var##_r.error());         \
        return;                         \
    }                                   \
    auto var = std::move(var##_r).value();

// In-flight requests, keyed by (page, id): ids are chosen by each page.
class HttpRoutes : public std::enable_shared_from_this<HttpRoutes> {
public:
    explicit HttpRoutes(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

    void request(const Json& args, const PageRef& page, Reply reply) {
        const char* route = "http.request";
        QB_TRY_ARG(id, args::required_string(args, route, "id"));
        QB_TRY_ARG(method, args::optional_string(args, route, "method"));
        QB_TRY_ARG(url, args::required_string(args, route, "url"));
        QB_TRY_ARG(body, args::optional_string(args, route, "body"));
        QB_TRY_ARG(timeout, args::optional_number(args, route, "timeoutMs"));

        HttpRequest req;
        req.method = method.value_or("GET");
        req.url = url;
        req.body = body;
        if (timeout && (*timeout < 0 || *timeout > 1e12)) {
            reply(make_error("invalid args `timeoutMs` for command `http.request`: out of range", kHttpOther));
            return;
        }
        req.timeout_ms = timeout ? static_cast<long>(*timeout) : 0;
        if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
            if (!h->is_object()) {
                reply(make_error("invalid args `headers` for command `http.request`: expected an object", kHttpOther));
                return;
            }
            for (const auto& [name, value] : h->items()) {
                if (!value.is_string()) {
                    reply(make_error("invalid args `headers` for command `http.request`: header " + name +
                                         " is not a string",
                                     kHttpOther));
                    return;
                }
                req.headers.emplace_back(name, value.get<std::string>());
            }
        }

        const Key key{page.get(), id};
        std::uint64_t serial;
        {
            std::lock_guard lock(mutex_);
            if (auto it = std::find(early_cancels_.begin(), early_cancels_.end(), key); it != early_cancels_.end()) {
                // The page cancelled before this call reached us.
                early_cancels_.erase(it);
                reply(make_error("Request cancelled", kHttpCancelled));
                return;
            }
            if (inflight_.count(key)) {
                reply(make_error("Request id already in use: " + id, kHttpOther));
                return;
            }
            serial = ++serial_;
            inflight_[key] = Entry{serial, 0, false};
        }

        HttpHandle handle = http_->start(std::move(req), [self = shared_from_this(), key, serial, reply](Result<HttpResponse> r) {
            {
                std::lock_guard lock(self->mutex_);
                if (auto it = self->inflight_.find(key); it != self->inflight_.end() && it->second.serial == serial)
                    self->inflight_.erase(it);
            }
            if (!r) {
                reply(r.error());
                return;
            }
            Json headers = Json::object();
            for (const auto& [name, value] : r.value().headers) headers[sanitize_utf8(name)] = sanitize_utf8(value);
            reply(Json{{"status", r.value().status}, {"headers", headers}, {"body", sanitize_utf8(r.value().body)}});
        });

        bool cancel_now = false;
        {
            std::lock_guard lock(mutex_);
            if (auto it = inflight_.find(key); it != inflight_.end() && it->second.serial == serial) {
                it->second.handle = handle;
                cancel_now = it->second.cancel_requested;
            }
        }
        if (cancel_now) http_->cancel(handle);
    }

    void cancel(const Json& args, const PageRef& page, Reply reply) {
        QB_TRY_ARG(id, args::required_string(args, "http.cancel", "id"));
        const Key key{page.get(), id};
        HttpHandle handle = 0;
        {
            std::lock_guard lock(mutex_);
            if (auto it = inflight_.find(key); it != inflight_.end()) {
                if (it->second.handle) handle = it->second.handle;
                else it->second.cancel_requested = true;
            } else {
                early_cancels_.push_back(key);
                if (early_cancels_.size() > 64) early_cancels_.pop_front();
            }
        }
        if (handle) http_->cancel(handle);
        reply(Json(nullptr));
    }

private:
    using Key = std::pair<const PageEndpoint*, std::string>;
    struct Entry {
        std::uint64_t serial;
        HttpHandle handle;  // 0 until start() returned
        bool cancel_requested;
    };

    std::shared_ptr<HttpClient> http_;
    std::mutex mutex_;
    std::map<Key, Entry> inflight_;
    std::deque<Key> early_cancels_;
    std::uint64_t serial_ = 0;
};

}  // namespace

void register_service_routes(ServiceRouter& router, ServiceSet& set) {
    // Handlers hold their own references, so the services live as long as the router.
    auto clipboard = set.clipboard;
    router.add("clipboard.read_text", [clipboard](const Json&, const PageRef&, Reply reply) {
        clipboard->read_text([reply](Result<std::string> r) {
            if (!r) reply(r.error());
            else reply(Json(std::move(r).value()));
        });
    });
    router.add("clipboard.write_text", [clipboard](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(text, args::required_string(args, "clipboard.write_text", "text"));
        clipboard->write_text(text, [reply](Result<void> r) { reply(null_or_error(r)); });
    });

    auto store = set.store;
    router.add("store.open", [store](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(file, args::required_string(args, "store.open", "file"));
        reply(null_or_error(store->open(file)));
    });
    router.add("store.get", [store](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(file, args::required_string(args, "store.get", "file"));
        QB_TRY_ARG(key, args::required_string(args, "store.get", "key"));
        reply(store->get(file, key));
    });
    router.add("store.set", [store](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(file, args::required_string(args, "store.set", "file"));
        QB_TRY_ARG(key, args::required_string(args, "store.set", "key"));
        auto it = args.find("value");
        reply(null_or_error(store->set(file, key, it == args.end() ? Json(nullptr) : *it)));
    });
    router.add("store.save", [store](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(file, args::required_string(args, "store.save", "file"));
        reply(null_or_error(store->save(file)));
    });

    auto credentials = set.credentials;
    router.add("credentials.get", [credentials](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(account, args::required_string(args, "credentials.get", "account"));
        auto r = credentials->get(account);
        if (!r) reply(r.error());
        else if (!r.value()) reply(Json(nullptr));
        else reply(Json(*r.value()));
    });
    router.add("credentials.set", [credentials](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(account, args::required_string(args, "credentials.set", "account"));
        QB_TRY_ARG(secret, args::required_string(args, "credentials.set", "secret"));
        reply(null_or_error(credentials->set(account, secret)));
    });
    router.add("credentials.delete", [credentials](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(account, args::required_string(args, "credentials.delete", "account"));
        reply(null_or_error(credentials->remove(account)));
    });

    auto shortcuts = set.shortcuts;
    router.add("shortcuts.register", [shortcuts](const Json& args, const PageRef& page, Reply reply) {
        QB_TRY_ARG(accelerator, args::required_string(args, "shortcuts.register", "accelerator"));
        // Events go to the page that registered; a page that has gone away
        // ignores them until its successor registers again.
        PageRef target = page;
        auto listener = [target](const std::string& acc, ShortcutState state) {
            if (target) target->send(Json{{"type", "shortcut"}, {"accelerator", acc}, {"state", to_string(state)}});
        };
        reply(null_or_error(shortcuts->register_shortcut(accelerator, listener)));
    });
    router.add("shortcuts.unregister", [shortcuts](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(accelerator, args::required_string(args, "shortcuts.unregister", "accelerator"));
        reply(null_or_error(shortcuts->unregister(accelerator)));
    });
    router.add("shortcuts.unregister_all", [shortcuts](const Json&, const PageRef&, Reply reply) {
        reply(null_or_error(shortcuts->unregister_all()));
    });
    router.add("shortcuts.is_registered", [shortcuts](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(accelerator, args::required_string(args, "shortcuts.is_registered", "accelerator"));
        auto r = shortcuts->is_registered(accelerator);
        if (!r) reply(r.error());
        else reply(Json(r.value()));
    });

    auto http = std::make_shared<HttpRoutes>(set.http);
    router.add("http.request", [http](const Json& args, const PageRef& page, Reply reply) {
        http->request(args, page, std::move(reply));
    });
    router.add("http.cancel", [http](const Json& args, const PageRef& page, Reply reply) {
        http->cancel(args, page, std::move(reply));
    });

    auto opener = set.opener;
    router.add("opener.open_url", [opener](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(url, args::required_string(args, "opener.open_url", "url"));
        reply(null_or_error(opener->open_url(url)));
    });

    auto login = set.login_item;
    router.add("autostart.enable", [login](const Json&, const PageRef&, Reply reply) {
        reply(null_or_error(login->enable()));
    });
    router.add("autostart.disable", [login](const Json&, const PageRef&, Reply reply) {
        reply(null_or_error(login->disable()));
    });
    router.add("autostart.is_enabled", [login](const Json&, const PageRef&, Reply reply) {
        auto r = login->is_enabled();
        if (!r) reply(r.error());
        else reply(Json(r.value()));
    });

    auto config = set.config;
    router.add("config.get", [config](const Json&, const PageRef&, Reply reply) { reply(config->to_json()); });

    auto notification = set.notification;
    router.add("notification.is_permission_granted", [notification](const Json&, const PageRef&, Reply reply) {
        reply(Json(notification->permission_granted()));
    });
    router.add("notification.request_permission", [notification](const Json&, const PageRef&, Reply reply) {
        reply(Json(notification->permission_granted() ? "granted" : "denied"));
    });
    router.add("notification.notify", [notification](const Json& args, const PageRef&, Reply reply) {
        QB_TRY_ARG(title, args::required_string(args, "notification.notify", "title"));
        QB_TRY_ARG(body, args::optional_string(args, "notification.notify", "body"));
        reply(null_or_error(notification->notify(title, body.value_or(""))));
    });
}

}  // namespace quillbox
