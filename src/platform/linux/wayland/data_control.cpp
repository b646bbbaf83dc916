#include "platform/linux/wayland/data_control.h"

#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quillbox::wl {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A read stops past what a snapshot may keep.
constexpr std::size_t kMaxSavedBytes = ClipboardKeeper::kMaxBytes;
constexpr auto kSetBound = 1000ms;

// Text formats, best first: what toolkits offer and what X11 clients ask.
constexpr const char* kTextFormats[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING",
                                        "text/plain;charset=UTF-8"};

std::string seconds_text(std::chrono::milliseconds ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", ms.count() / 1000.0);
    return buf;
}

std::string text_format(const std::vector<std::string>& mimes) {
    for (const char* f : kTextFormats) {
        if (std::find(mimes.begin(), mimes.end(), f) != mimes.end()) return f;
    }
    for (const std::string& m : mimes) {
        if (m.rfind("text/plain", 0) == 0) return m;
    }
    return {};
}

// Writes `data` to `fd` and closes it, on a thread of its own: a reader that
// takes its time must not hold up our event thread.
void write_out(int fd, std::shared_ptr<const std::string> data) {
    try {
        std::thread([fd, data] {
            std::size_t done = 0;
            while (done < data->size()) {
                const ssize_t n = ::write(fd, data->data() + done, data->size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the reader went away
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

}  // namespace

struct DataControl::State {
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> mimes;
    };
    struct Source {
        std::map<std::string, std::shared_ptr<const std::string>> items;
        bool count = false;
    };

    Client* client = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    bool primary = false;   // the manager can set and tell PRIMARY (version 2)
    bool finished = false;  // the compositor took the device away

    std::map<zwlr_data_control_offer_v1*, std::shared_ptr<Offer>> announced;  // not yet a selection
    std::shared_ptr<Offer> clipboard, primary_offer;
    std::uint64_t generation = 0;
    // PRIMARY's new offers, and how many of them were this app's own.
    std::uint64_t primary_changes = 0, own_primary_changes = 0;

    std::map<zwlr_data_control_source_v1*, Source> sources;
    zwlr_data_control_source_v1* counted = nullptr;
    std::uint64_t fetches = 0;
    Clock::time_point last_fetch{};

    void drop(std::shared_ptr<Offer>& offer) {
        if (offer && offer->proxy) zwlr_data_control_offer_v1_destroy(offer->proxy);
        offer.reset();
    }
    std::shared_ptr<Offer> take(zwlr_data_control_offer_v1* proxy) {
        if (!proxy) return nullptr;
        auto it = announced.find(proxy);
        if (it == announced.end()) return nullptr;
        auto offer = it->second;
        announced.erase(it);
        return offer;
    }
};

namespace {

using State = DataControl::State;

void offer_mime(void* data, zwlr_data_control_offer_v1*, const char* mime) {
    static_cast<State::Offer*>(data)->mimes.emplace_back(mime);
}
constexpr zwlr_data_control_offer_v1_listener kOfferListener{offer_mime};

void device_data_offer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
    auto* s = static_cast<State*>(data);
    auto offer = std::make_shared<State::Offer>();
    offer->proxy = proxy;
    zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
    s->announced[proxy] = offer;
}
void device_selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
    auto* s = static_cast<State*>(data);
    s->drop(s->clipboard);
    s->clipboard = s->take(proxy);
    ++s->generation;
}
void device_finished(void* data, zwlr_data_control_device_v1*) {
    auto* s = static_cast<State*>(data);
    s->finished = true;
    s->drop(s->clipboard);
    s->drop(s->primary_offer);
}
void device_primary(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
    auto* s = static_cast<State*>(data);
    s->drop(s->primary_offer);
    s->primary_offer = s->take(proxy);
    ++s->primary_changes;
}
constexpr zwlr_data_control_device_v1_listener kDeviceListener{device_data_offer, device_selection, device_finished,
                                                               device_primary};

void source_send(void* data, zwlr_data_control_source_v1* proxy, const char* mime, std::int32_t fd) {
    auto* s = static_cast<State*>(data);
    auto it = s->sources.find(proxy);
    if (it == s->sources.end()) {
        ::close(fd);
        return;
    }
    auto item = it->second.items.find(mime);
    if (item == it->second.items.end()) {
        ::close(fd);
        return;
    }
    if (it->second.count) {
        ++s->fetches;
        s->last_fetch = Clock::now();
    }
    write_out(fd, item->second);
}
void source_cancelled(void* data, zwlr_data_control_source_v1* proxy) {
    auto* s = static_cast<State*>(data);
    s->sources.erase(proxy);
    if (s->counted == proxy) s->counted = nullptr;
    zwlr_data_control_source_v1_destroy(proxy);
}
constexpr zwlr_data_control_source_v1_listener kSourceListener{source_send, source_cancelled};

}  // namespace

DataControl::DataControl(std::shared_ptr<Client> client) : client_(std::move(client)), state_(std::make_shared<State>()) {}

Result<std::shared_ptr<DataControl>> DataControl::create(std::shared_ptr<Client> client) {
    std::shared_ptr<DataControl> dc(new DataControl(client));
    std::unique_lock held(client->lock);
    State& s = *dc->state_;
    s.client = client.get();
    if (!client->seat()) return make_error("the compositor offers no seat");
    const Client::Global* g = client->find_global("zwlr_data_control_manager_v1");
    if (!g) return make_error("the compositor does not offer zwlr_data_control_manager_v1");
    s.manager = static_cast<zwlr_data_control_manager_v1*>(
        client->bind("zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface, 2));
    s.primary = g->version >= 2;
    s.device = zwlr_data_control_manager_v1_get_data_device(s.manager, client->seat());
    zwlr_data_control_device_v1_add_listener(s.device, &kDeviceListener, &s);
    // The current selections arrive at once: have them before the first question.
    client->roundtrip(held, kSetBound);
    return dc;
}

DataControl::~DataControl() {
    std::lock_guard guard(client_->lock);
    State& s = *state_;
    s.drop(s.clipboard);
    s.drop(s.primary_offer);
    for (auto& [proxy, offer] : s.announced) zwlr_data_control_offer_v1_destroy(proxy);
    s.announced.clear();
    for (auto& [proxy, source] : s.sources) zwlr_data_control_source_v1_destroy(proxy);
    s.sources.clear();
    if (s.device) zwlr_data_control_device_v1_destroy(s.device);
    if (s.manager) zwlr_data_control_manager_v1_destroy(s.manager);
    client_->flush();
}

std::vector<std::string> DataControl::formats(ClipboardSelection which) {
    std::lock_guard guard(client_->lock);
    const auto& offer = which == ClipboardSelection::primary ? state_->primary_offer : state_->clipboard;
    return offer ? offer->mimes : std::vector<std::string>{};
}

Result<std::string> DataControl::read(ClipboardSelection which, const std::string& mime, std::chrono::milliseconds bound) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(std::string("pipe: ") + std::strerror(errno));
    {
        std::lock_guard guard(client_->lock);
        const auto& offer = which == ClipboardSelection::primary ? state_->primary_offer : state_->clipboard;
        if (!offer || client_->broken()) {
            ::close(fds[0]);
            ::close(fds[1]);
            return std::string();
        }
        zwlr_data_control_offer_v1_receive(offer->proxy, mime.c_str(), fds[1]);
        client_->flush();
    }
    ::close(fds[1]);
    std::string out;
    const auto deadline = Clock::now() + bound;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        const int n = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fds[0]);
            return make_error("The clipboard did not answer within " + seconds_text(bound), ErrorKind::timeout);
        }
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
        if (out.size() > kMaxSavedBytes) break;
    }
    ::close(fds[0]);
    return out;
}

Result<std::string> DataControl::read_text(ClipboardSelection which, std::chrono::milliseconds bound) {
    const std::string mime = text_format(formats(which));
    if (mime.empty()) return std::string();
    return read(which, mime, bound);
}

bool DataControl::set(ClipboardSelection which, std::vector<SelectionItem> items, bool count) {
    std::unique_lock held(client_->lock);
    State& s = *state_;
    if (!s.device || s.finished || client_->broken()) return false;
    const bool primary = which == ClipboardSelection::primary;
    if (primary && !s.primary) return false;
    zwlr_data_control_source_v1* source = nullptr;
    if (!items.empty()) {
        source = zwlr_data_control_manager_v1_create_data_source(s.manager);
        State::Source entry;
        entry.count = count;
        for (SelectionItem& item : items) {
            if (entry.items.count(item.mime)) continue;
            zwlr_data_control_source_v1_offer(source, item.mime.c_str());
            entry.items[item.mime] = std::make_shared<const std::string>(std::move(item.data));
        }
        s.sources[source] = std::move(entry);
        zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &s);
    }
    if (count) {
        s.counted = source;
        s.fetches = 0;
    }
    if (primary) zwlr_data_control_device_v1_set_primary_selection(s.device, source);
    else zwlr_data_control_device_v1_set_selection(s.device, source);
    const std::uint64_t before = s.primary_changes;
    const bool done = client_->roundtrip(held, kSetBound);
    // The offer that came back during the round trip is our own.
    if (primary) s.own_primary_changes += s.primary_changes - before;
    return done;
}

std::uint64_t DataControl::primary_generation() {
    std::lock_guard guard(client_->lock);
    return state_->primary_changes - state_->own_primary_changes;
}

std::uint64_t DataControl::fetch_count() {
    std::lock_guard guard(client_->lock);
    return state_->fetches;
}

Clock::time_point DataControl::last_fetch() {
    std::lock_guard guard(client_->lock);
    return state_->last_fetch;
}

std::uint64_t DataControl::clipboard_generation() {
    std::lock_guard guard(client_->lock);
    return state_->generation;
}

bool DataControl::wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) {
    std::unique_lock held(client_->lock);
    return client_->changed.wait_for(held, bound, [&] { return state_->generation != since || client_->broken(); }) &&
           state_->generation != since;
}

bool DataControl::has_text(ClipboardSelection which) {
    return !text_format(formats(which)).empty();
}

bool DataControl::primary_supported() const {
    std::lock_guard guard(client_->lock);
    return state_->primary;
}

// ---------------------------------------------------------------- the service

namespace {

// Runs `job` on a thread of its own; answers `fail` on the caller's thread
// when no thread can be started.
template <typename Job, typename Fail>
void detach(Job job, Fail fail) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error& e) {
        fail(std::string("cannot start a thread: ") + e.what());
    }
}

std::vector<SelectionItem> text_items(const std::string& text) {
    std::vector<SelectionItem> items;
    for (const char* f : kTextFormats) items.push_back({f, text});
    return items;
}

// The data-control CLIPBOARD for the keeper.
class DataControlStore final : public SelectionStore {
public:
    explicit DataControlStore(std::shared_ptr<DataControl> control) : control_(std::move(control)) {}
    Result<std::vector<std::string>> formats(std::chrono::milliseconds) override {
        return control_->formats(ClipboardSelection::clipboard);
    }
    Result<SavedFormat> read(const std::string& name, std::chrono::milliseconds bound) override {
        return control_->read(ClipboardSelection::clipboard, name, bound).transform([&](std::string data) {
            return SavedFormat{name, name, 8, std::move(data)};
        });
    }
    void offer(std::vector<SavedFormat> formats) override {
        std::vector<SelectionItem> items;
        for (SavedFormat& f : formats) items.push_back({std::move(f.name), std::move(f.data)});
        control_->set(ClipboardSelection::clipboard, std::move(items), false);
    }
    std::uint64_t fetches() override { return control_->fetch_count(); }
    Clock::time_point last_fetch() override { return control_->last_fetch(); }

private:
    std::shared_ptr<DataControl> control_;
};

}  // namespace

DataControlClipboard::DataControlClipboard(std::shared_ptr<DataControl> control)
    : DataControlClipboard(std::move(control), Bounds{}) {}

DataControlClipboard::DataControlClipboard(std::shared_ptr<DataControl> control, Bounds bounds)
    : control_(control),
      bounds_(bounds),
      keeper_(std::make_shared<DataControlStore>(std::move(control)), {bounds.save, bounds.fetch, bounds.quiet, bounds.format}) {}

void DataControlClipboard::read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) {
    auto shared = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    detach([control = control_, which, bound = bounds_.read, shared] { (*shared)(control->read_text(which, bound)); },
           [shared](const std::string& why) { (*shared)(make_error(why)); });
}

void DataControlClipboard::write_text(const std::string& text, ClipboardSelection which,
                                      std::function<void(Result<void>)> done) {
    auto shared = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
    detach(
        [control = control_, text, which, shared] {
            // Fetches of either selection count (a terminal pastes whichever its key reads).
            if (!control->set(which, text_items(text), true)) {
                (*shared)(make_error("Clipboard is not available"));
                return;
            }
            (*shared)(Result<void>());
        },
        [shared](const std::string& why) { (*shared)(make_error(why)); });
}

void DataControlClipboard::save(std::function<void(Result<ClipboardSaveReport>)> done) { keeper_.save(std::move(done)); }

void DataControlClipboard::restore(std::function<void(Result<bool>)> done) { keeper_.restore(std::move(done)); }

void DataControlClipboard::restore_now(std::function<void(Result<bool>)> done) { keeper_.restore_now(std::move(done)); }

}  // namespace quillbox::wl
