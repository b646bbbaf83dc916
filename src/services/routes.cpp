#include "services/routes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/args.h"

namespace quillbox {
namespace {

// The optional `selection` member of the clipboard routes: "clipboard" (the
// default) or "primary".
Result<ClipboardSelection> selection_arg(const Json& args, const std::string& route) {
    auto which = args::optional_string(args, route, "selection");
    if (!which) return which.error();
    if (!which.value() || *which.value() == "clipboard") return ClipboardSelection::clipboard;
    if (*which.value() == "primary") return ClipboardSelection::primary;
    return make_error("command " + route + " has an unknown selection " + *which.value());
}

// A route that answers before it returns.
ServiceHandler answer_now(std::function<Result<Json>(const Json& args)> fn) {
    return [fn = std::move(fn)](const Json& args, const PageRef&, Reply reply) { reply(fn(args)); };
}

struct RequestCall {
    std::string id;  // chosen by the page
    HttpRequest request;
};

Result<RequestCall> decode_request(const Json& args, const char* route = "http.request") {
    auto id = args::required_string(args, route, "id");
    if (!id) return id.error();
    auto method = args::optional_string(args, route, "method");
    if (!method) return method.error();
    auto url = args::required_string(args, route, "url");
    if (!url) return url.error();
    auto body = args::optional_string(args, route, "body");
    if (!body) return body.error();
    auto timeout = args::optional_number(args, route, "timeoutMs");
    if (!timeout) return timeout.error();

    RequestCall call;
    call.id = std::move(id).value();
    HttpRequest& req = call.request;
    req.method = method.value().value_or("GET");
    req.url = std::move(url).value();
    req.body = std::move(body).value();
    if (auto t = timeout.value(); t && (*t < 0 || *t > 1e12))
        return make_error(std::string("invalid args `timeoutMs` for command `") + route + "`: out of range",
                          ErrorKind::other);
    req.timeout_ms = timeout.value() ? static_cast<long>(*timeout.value()) : 0;
    if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
        if (!h->is_object())
            return make_error(std::string("invalid args `headers` for command `") + route + "`: expected an object",
                              ErrorKind::other);
        for (const auto& [name, value] : h->items()) {
            if (!value.is_string()) {
                return make_error(std::string("invalid args `headers` for command `") + route + "`: header " + name +
                                      " is not a string",
                                  ErrorKind::other);
            }
            req.headers.emplace_back(name, value.get<std::string>());
        }
    }
    return call;
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next
// piece completes: they wait for it rather than becoming U+FFFD.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

// A streamed answer as pushes to the page that asked: "head", "data"...,
// then one "end" or "error", each {"type":"event","event":"http-stream"}.
class StreamPusher {
public:
    StreamPusher(PageRef page, std::string id) : page_(std::move(page)), id_(std::move(id)) {}

    void head(long status, const std::map<std::string, std::string>& headers) {
        Json h = Json::object();
        for (const auto& [name, value] : headers) h[sanitize_utf8(name)] = sanitize_utf8(value);
        push({{"id", id_}, {"kind", "head"}, {"status", status}, {"headers", std::move(h)}});
    }
    void data(std::string_view bytes) {
        pending_.append(bytes);
        const std::size_t ready = pending_.size() - incomplete_utf8_tail(pending_);
        if (ready == 0) return;
        std::string text = sanitize_utf8(pending_.substr(0, ready));
        pending_.erase(0, ready);
        push({{"id", id_}, {"kind", "data"}, {"text", std::move(text)}});
    }
    void finish(const Result<HttpResponse>& outcome) {
        if (!pending_.empty()) {  // a sequence the answer never completed
            push({{"id", id_}, {"kind", "data"}, {"text", sanitize_utf8(pending_)}});
            pending_.clear();
        }
        if (outcome) {
            push({{"id", id_}, {"kind", "end"}});
            return;
        }
        const char* code = error_kind_code(outcome.error().kind);
        push({{"id", id_}, {"kind", "error"}, {"error", outcome.error().message}, {"code", code ? code : "other"}});
    }

private:
    void push(Json payload) {
        page_->send(Json{{"type", "event"}, {"event", "http-stream"}, {"payload", std::move(payload)}});
    }
    PageRef page_;
    std::string id_;
    std::string pending_;  // bytes of a sequence split between pieces
};

// A page's response as the page receives it; the body is moved, not copied.
Json response_json(HttpResponse&& response) {
    Json headers = Json::object();
    for (const auto& [name, value] : response.headers) headers[sanitize_utf8(name)] = sanitize_utf8(value);
    Json out = Json::object();
    out["status"] = response.status;
    out["headers"] = std::move(headers);
    out["body"] = sanitize_utf8(std::move(response.body));
    return out;
}

// Requests of the pages, keyed by (page, id): ids are chosen by each page.
// Each page has at most kInFlightPerPage transfers running; later ones wait
// in its queue (no connection, no descriptor) and start as others end. A
// page that keeps more than kWaitingPerPage waiting is refused.
class HttpRoutes : public std::enable_shared_from_this<HttpRoutes> {
public:
    static constexpr std::size_t kInFlightPerPage = 16;
    static constexpr std::size_t kWaitingPerPage = 1000;
    using Key = std::pair<const PageEndpoint*, std::string>;
    using Done = std::function<void(Result<HttpResponse>)>;

    explicit HttpRoutes(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}

    void request(const Json& args, const PageRef& page, Reply reply) {
        auto call = decode_request(args);
        if (!call) {
            reply(call.error());
            return;
        }
        auto& [id, req] = call.value();
        Done done = [reply](Result<HttpResponse> r) { reply(std::move(r).transform(response_json)); };
        enqueue(Key{page.get(), id}, std::move(req), reply, std::move(done));
    }

    // Like request, but the page's answer is null as soon as the request is
    // taken, and the response reaches the page as "http-stream" pushes.
    void stream(const Json& args, const PageRef& page, Reply reply) {
        auto call = decode_request(args, "http.stream");
        if (!call) {
            reply(call.error());
            return;
        }
        auto max_bytes = args::optional_number(args, "http.stream", "maxBytes");
        if (!max_bytes) {
            reply(max_bytes.error());
            return;
        }
        auto& [id, req] = call.value();
        if (auto ok = check_http_request(req); !ok) {  // refused up front: the call's own answer
            reply(ok.error());
            return;
        }
        if (auto m = max_bytes.value(); m && *m > 0 && *m < static_cast<double>(kMaxHttpBody))
            req.max_bytes = static_cast<std::size_t>(*m);
        auto pusher = std::make_shared<StreamPusher>(page, id);
        req.stream = std::make_shared<HttpStreamSink>();
        req.stream->head = [pusher](long status, const std::map<std::string, std::string>& headers) {
            pusher->head(status, headers);
        };
        req.stream->data = [pusher](std::string_view bytes) { pusher->data(bytes); };
        Done done = [pusher](Result<HttpResponse> r) { pusher->finish(r); };
        if (enqueue(Key{page.get(), id}, std::move(req), reply, std::move(done))) reply(Json(nullptr));
    }

    Result<Json> cancel(const Json& args, const PageRef& page) {
        auto id = args::required_string(args, "http.cancel", "id");
        if (!id) return id.error();
        const Key key{page.get(), id.value()};
        HttpHandle handle = 0;
        std::optional<Waiting> dropped;
        {
            std::lock_guard lock(mutex_);
            if (auto it = inflight_.find(key); it != inflight_.end()) {
                if (it->second.waiting) {
                    auto& waiting = pages_[key.first].waiting;
                    auto w = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& j) { return j.key == key; });
                    if (w != waiting.end()) {
                        dropped.emplace(std::move(*w));
                        waiting.erase(w);
                    }
                    inflight_.erase(it);
                } else if (it->second.handle) {
                    handle = it->second.handle;
                } else {
                    it->second.cancel_requested = true;
                }
            } else {
                early_cancels_.push_back(key);
                if (early_cancels_.size() > 64) early_cancels_.pop_front();
            }
        }
        if (dropped) dropped->done(make_error("Request cancelled", ErrorKind::cancelled));
        if (handle) http_->cancel(handle);
        return Json(nullptr);
    }

private:
    // Runs or queues a request; false (with `refuse` answered) when it is refused.
    bool enqueue(const Key& key, HttpRequest req, const Reply& refuse, Done done) {
        const std::string& id = key.second;
        Waiting job{key, 0, std::move(req), std::move(done)};
        {
            std::lock_guard lock(mutex_);
            if (auto it = std::find(early_cancels_.begin(), early_cancels_.end(), key); it != early_cancels_.end()) {
                // The page cancelled before this call reached us.
                early_cancels_.erase(it);
                refuse(make_error("Request cancelled", ErrorKind::cancelled));
                return false;
            }
            if (inflight_.count(key)) {
                refuse(make_error("Request id already in use: " + id, ErrorKind::other));
                return false;
            }
            PageQueue& queue = pages_[key.first];
            if (queue.running >= kInFlightPerPage) {
                if (queue.waiting.size() >= kWaitingPerPage) {
                    refuse(make_error("Too many requests at once: " + std::to_string(kWaitingPerPage) +
                                          " are waiting already",
                                      ErrorKind::other));
                    return false;
                }
                job.serial = ++serial_;
                inflight_[key] = Entry{job.serial, 0, false, true};
                queue.waiting.push_back(std::move(job));
                return true;
            }
            ++queue.running;
            job.serial = ++serial_;
            inflight_[key] = Entry{job.serial, 0, false, false};
        }
        start(std::move(job));
        return true;
    }

    struct Entry {
        std::uint64_t serial;
        HttpHandle handle;  // 0 until start() returned
        bool cancel_requested;
        bool waiting;  // in its page's queue, not started
    };
    struct Waiting {
        Key key;
        std::uint64_t serial;
        HttpRequest request;
        Done done;
    };
    struct PageQueue {
        std::size_t running = 0;
        std::deque<Waiting> waiting;
    };

    // Starts a job that holds one of its page's running places.
    void start(Waiting job) {
        const Key key = job.key;
        const std::uint64_t serial = job.serial;
        HttpHandle handle = http_->start(
            std::move(job.request), [self = shared_from_this(), key, serial, done = std::move(job.done)](
                                        Result<HttpResponse> r) {
                {
                    std::lock_guard lock(self->mutex_);
                    if (auto it = self->inflight_.find(key); it != self->inflight_.end() && it->second.serial == serial)
                        self->inflight_.erase(it);
                }
                done(std::move(r));
                self->next(key.first);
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

    // A running place of `page` is free: the next waiting job takes it.
    void next(const PageEndpoint* page) {
        std::optional<Waiting> job;
        {
            std::lock_guard lock(mutex_);
            auto it = pages_.find(page);
            if (it == pages_.end()) return;
            PageQueue& queue = it->second;
            if (queue.waiting.empty()) {
                if (--queue.running == 0) pages_.erase(it);
                return;
            }
            job.emplace(std::move(queue.waiting.front()));
            queue.waiting.pop_front();
            if (auto e = inflight_.find(job->key); e != inflight_.end()) e->second.waiting = false;
        }
        start(std::move(*job));
    }

    std::shared_ptr<HttpClient> http_;
    std::mutex mutex_;
    std::map<Key, Entry> inflight_;
    std::map<const PageEndpoint*, PageQueue> pages_;
    std::deque<Key> early_cancels_;
    std::uint64_t serial_ = 0;
};

}  // namespace

void register_service_routes(ServiceRouter& router, ServiceSet& set) {
    // Handlers hold their own references, so the services live as long as the router.
    auto clipboard = set.clipboard;
    router.add("clipboard.read_text", [clipboard](const Json& args, const PageRef&, Reply reply) {
        auto which = selection_arg(args, "clipboard.read_text");
        if (!which) {
            reply(which.error());
            return;
        }
        clipboard->read_text(which.value(), [reply](Result<std::string> r) { reply(std::move(r).transform(as_json)); });
    });
    router.add("clipboard.write_text", [clipboard](const Json& args, const PageRef&, Reply reply) {
        auto text = args::required_string(args, "clipboard.write_text", "text");
        if (!text) {
            reply(text.error());
            return;
        }
        auto which = selection_arg(args, "clipboard.write_text");
        if (!which) {
            reply(which.error());
            return;
        }
        clipboard->write_text(text.value(), which.value(), [reply](Result<void> r) { reply(r.transform(as_json)); });
    });
    router.add("clipboard.save", [clipboard](const Json&, const PageRef&, Reply reply) {
        // The formats left out go to the page, which names them in its console.
        clipboard->save([reply](Result<ClipboardSaveReport> r) {
            reply(std::move(r).transform([](const ClipboardSaveReport& report) {
                Json left_out = Json::array();
                for (const auto& f : report.left_out) left_out.push_back({{"format", f.format}, {"reason", f.reason}});
                return Json{{"leftOut", std::move(left_out)}};
            }));
        });
    });
    router.add("clipboard.restore", [clipboard](const Json& args, const PageRef&, Reply reply) {
        // `now`: put back at once (no paste happened); by default once the paste was fetched.
        auto now = args::optional_bool(args, "clipboard.restore", "now");
        if (!now) {
            reply(now.error());
            return;
        }
        auto answer = [reply](Result<bool> r) { reply(r.transform(as_json)); };
        if (now.value().value_or(false)) {
            clipboard->restore_now(std::move(answer));
        } else {
            clipboard->restore(std::move(answer));
        }
    });

    auto store = set.store;
    router.add("store.open", answer_now([store](const Json& args) {
        return args::required_string(args, "store.open", "file")
            .and_then([&](const std::string& file) { return store->open(file); })
            .transform(as_json);
    }));
    router.add("store.get", answer_now([store](const Json& args) -> Result<Json> {
        auto file = args::required_string(args, "store.get", "file");
        if (!file) return file.error();
        auto key = args::required_string(args, "store.get", "key");
        if (!key) return key.error();
        return store->get(file.value(), key.value());
    }));
    router.add("store.set", answer_now([store](const Json& args) -> Result<Json> {
        auto file = args::required_string(args, "store.set", "file");
        if (!file) return file.error();
        auto key = args::required_string(args, "store.set", "key");
        if (!key) return key.error();
        auto it = args.find("value");
        return store->set(file.value(), key.value(), it == args.end() ? Json(nullptr) : *it).transform(as_json);
    }));
    router.add("store.save", answer_now([store](const Json& args) {
        return args::required_string(args, "store.save", "file")
            .and_then([&](const std::string& file) { return store->save(file); })
            .transform(as_json);
    }));

    auto credentials = set.credentials;
    router.add("credentials.get", answer_now([credentials](const Json& args) {
        return args::required_string(args, "credentials.get", "account")
            .and_then([&](const std::string& account) { return credentials->get(account); })
            .transform(as_json);
    }));
    router.add("credentials.set", answer_now([credentials](const Json& args) -> Result<Json> {
        auto account = args::required_string(args, "credentials.set", "account");
        if (!account) return account.error();
        auto secret = args::required_string(args, "credentials.set", "secret");
        if (!secret) return secret.error();
        return credentials->set(account.value(), secret.value()).transform(as_json);
    }));
    router.add("credentials.delete", answer_now([credentials](const Json& args) {
        return args::required_string(args, "credentials.delete", "account")
            .and_then([&](const std::string& account) { return credentials->remove(account); })
            .transform(as_json);
    }));

    auto shortcuts = set.shortcuts;
    router.add("shortcuts.register", [shortcuts](const Json& args, const PageRef& page, Reply reply) {
        // Events go to the page that registered; a page that has gone away
        // ignores them until its successor registers again.
        PageRef target = page;
        auto listener = [target](const std::string& acc, ShortcutState state) {
            if (target) target->send(Json{{"type", "shortcut"}, {"accelerator", acc}, {"state", to_string(state)}});
        };
        reply(args::required_string(args, "shortcuts.register", "accelerator")
                  .and_then([&](const std::string& accelerator) {
                      return shortcuts->register_shortcut(accelerator, listener);
                  })
                  .transform(as_json));
    });
    router.add("shortcuts.unregister", answer_now([shortcuts](const Json& args) {
        return args::required_string(args, "shortcuts.unregister", "accelerator")
            .and_then([&](const std::string& accelerator) { return shortcuts->unregister(accelerator); })
            .transform(as_json);
    }));
    router.add("shortcuts.unregister_all",
               answer_now([shortcuts](const Json&) { return shortcuts->unregister_all().transform(as_json); }));
    router.add("shortcuts.is_registered", answer_now([shortcuts](const Json& args) {
        return args::required_string(args, "shortcuts.is_registered", "accelerator")
            .and_then([&](const std::string& accelerator) { return shortcuts->is_registered(accelerator); })
            .transform(as_json);
    }));

    auto http = std::make_shared<HttpRoutes>(set.http);
    router.add("http.request", [http](const Json& args, const PageRef& page, Reply reply) {
        http->request(args, page, std::move(reply));
    });
    router.add("http.stream", [http](const Json& args, const PageRef& page, Reply reply) {
        http->stream(args, page, std::move(reply));
    });
    router.add("http.cancel", [http](const Json& args, const PageRef& page, Reply reply) {
        reply(http->cancel(args, page));
    });

    auto opener = set.opener;
    router.add("opener.open_url", answer_now([opener](const Json& args) {
        return args::required_string(args, "opener.open_url", "url")
            .and_then([&](const std::string& url) { return opener->open_url(url); })
            .transform(as_json);
    }));

    auto login = set.login_item;
    router.add("autostart.enable", answer_now([login](const Json&) { return login->enable().transform(as_json); }));
    router.add("autostart.disable", answer_now([login](const Json&) { return login->disable().transform(as_json); }));
    router.add("autostart.is_enabled",
               answer_now([login](const Json&) { return login->is_enabled().transform(as_json); }));

    auto config = set.config;
    router.add("config.get", answer_now([config](const Json&) -> Result<Json> {
        Json values = config->to_json();
        values["warnings"] = config->warnings;  // what the page says at start
        return values;
    }));

    auto notification = set.notification;
    router.add("notification.is_permission_granted", answer_now([notification](const Json&) -> Result<Json> {
        return Json(notification->permission_granted());
    }));
    router.add("notification.request_permission", answer_now([notification](const Json&) -> Result<Json> {
        return Json(notification->permission_granted() ? "granted" : "denied");
    }));
    router.add("notification.notify", answer_now([notification](const Json& args) -> Result<Json> {
        auto title = args::required_string(args, "notification.notify", "title");
        if (!title) return title.error();
        auto body = args::optional_string(args, "notification.notify", "body");
        if (!body) return body.error();
        return notification->notify(title.value(), body.value().value_or("")).transform(as_json);
    }));
}

}  // namespace quillbox
