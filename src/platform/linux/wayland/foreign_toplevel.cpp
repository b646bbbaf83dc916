#include "platform/linux/wayland/foreign_toplevel.h"

#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <cstdint>
#include <map>
#include <vector>

#include "automation/text.h"
#include "automation/terminals.h"

namespace quillbox::wl {

using automation::AppRef;
using automation::FrontmostOutcome;
using automation::StepOutcome;
using namespace std::chrono_literals;

namespace {

constexpr auto kAnnounceBound = 1000ms;

}  // namespace

struct ForeignToplevelSource::State {
    struct Toplevel {
        std::uint64_t id = 0;  // ours: the AppRef's window handle
        std::string app_id, title;
        bool activated = false;
        // What the events since the last `done` say.
        std::string next_app_id, next_title;
        bool next_activated = false;
    };
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;
    std::vector<zwlr_foreign_toplevel_handle_v1*> order;  // oldest first
    std::uint64_t next_id = 1;
    std::uint64_t changes = 0;  // moves whenever the active toplevel or its name may have changed
    std::uint64_t told = 0;     // the changes the watcher has been told of
    std::function<void()> watcher;
    bool finished = false;
};

namespace {

using State = ForeignToplevelSource::State;

State::Toplevel* toplevel_of(State& s, zwlr_foreign_toplevel_handle_v1* h) {
    auto it = s.toplevels.find(h);
    return it == s.toplevels.end() ? nullptr : &it->second;
}

void on_title(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
    if (auto* t = toplevel_of(*static_cast<State*>(data), h)) t->next_title = title;
}
void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* app_id) {
    if (auto* t = toplevel_of(*static_cast<State*>(data), h)) t->next_app_id = app_id;
}
void on_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void on_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void on_state(void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
    auto* t = toplevel_of(*static_cast<State*>(data), h);
    if (!t) return;
    t->next_activated = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->next_activated = true;
    }
}
void on_done(void* data, zwlr_foreign_toplevel_handle_v1* h) {
    auto* s = static_cast<State*>(data);
    auto* t = toplevel_of(*s, h);
    if (!t) return;
    if (t->activated != t->next_activated || (t->activated && (t->app_id != t->next_app_id || t->title != t->next_title))) {
        ++s->changes;
    }
    t->app_id = t->next_app_id;
    t->title = t->next_title;
    t->activated = t->next_activated;
}
void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* h) {
    auto* s = static_cast<State*>(data);
    if (auto* t = toplevel_of(*s, h); t && t->activated) ++s->changes;
    s->toplevels.erase(h);
    std::erase(s->order, h);
    zwlr_foreign_toplevel_handle_v1_destroy(h);
}
void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener{on_title,  on_app_id, on_output_enter, on_output_leave,
                                                                   on_state,  on_done,   on_closed,       on_parent};

void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
    auto* s = static_cast<State*>(data);
    State::Toplevel t;
    t.id = s->next_id++;
    s->toplevels[h] = t;
    s->order.push_back(h);
    zwlr_foreign_toplevel_handle_v1_add_listener(h, &kHandleListener, s);
}
void on_finished(void* data, zwlr_foreign_toplevel_manager_v1* m) {
    auto* s = static_cast<State*>(data);
    s->finished = true;
    ++s->changes;
}
constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{on_toplevel, on_finished};

// The name we report: the app id, else the title.
std::string app_name(const State::Toplevel& t) {
    return automation::trim_unicode_whitespace(automation::decode_utf8_lossy(t.app_id.empty() ? t.title : t.app_id));
}

const State::Toplevel* active(const State& s) {
    for (const auto& [h, t] : s.toplevels) {
        if (t.activated) return &t;
    }
    return nullptr;
}

// The remembered toplevel if it still shows the same application, else the
// newest toplevel of that application.
zwlr_foreign_toplevel_handle_v1* locate(State& s, const AppRef& app) {
    for (auto& [h, t] : s.toplevels) {
        if (app.window != 0 && t.id == app.window && app_name(t) == app.name) return h;
    }
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
        if (auto* t = toplevel_of(s, *it); t && app_name(*t) == app.name) return *it;
    }
    return nullptr;
}

}  // namespace

ForeignToplevelSource::ForeignToplevelSource(std::shared_ptr<Client> client, PidSource pids)
    : client_(std::move(client)), pids_(std::move(pids)), state_(std::make_shared<State>()) {}

std::shared_ptr<ForeignToplevelSource> ForeignToplevelSource::create(std::shared_ptr<Client> client, PidSource pids,
                                                                     std::string& error) {
    std::shared_ptr<ForeignToplevelSource> src(new ForeignToplevelSource(client, std::move(pids)));
    {
        std::unique_lock held(client->lock);
        State& s = *src->state_;
        s.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            client->bind("zwlr_foreign_toplevel_manager_v1", &zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (!s.manager) {
            error = "the compositor does not offer zwlr_foreign_toplevel_manager_v1";
            return nullptr;
        }
        zwlr_foreign_toplevel_manager_v1_add_listener(s.manager, &kManagerListener, &s);
        // The toplevels, then their states.
        client->roundtrip(held, kAnnounceBound);
        client->roundtrip(held, kAnnounceBound);
    }
    // Tells the watcher after each batch of events that changed the front.
    std::weak_ptr<State> weak = src->state_;
    Client* raw = client.get();
    client->after_events([weak, raw] {
        auto s = weak.lock();
        if (!s) return;
        std::function<void()> watcher;
        {
            std::lock_guard guard(raw->lock);
            if (s->told == s->changes || !s->watcher) return;
            s->told = s->changes;
            watcher = s->watcher;
        }
        watcher();
    });
    return src;
}

ForeignToplevelSource::~ForeignToplevelSource() {
    std::lock_guard guard(client_->lock);
    State& s = *state_;
    s.watcher = nullptr;
    for (auto& [h, t] : s.toplevels) zwlr_foreign_toplevel_handle_v1_destroy(h);
    s.toplevels.clear();
    s.order.clear();
    if (s.manager && !s.finished) zwlr_foreign_toplevel_manager_v1_stop(s.manager);
    client_->flush();
}

FrontmostOutcome ForeignToplevelSource::frontmost() {
    std::lock_guard guard(client_->lock);
    if (client_->broken() || state_->finished) {
        return {StepOutcome::unavailable("the compositor no longer tells which window is active"), {}};
    }
    const State::Toplevel* t = active(*state_);
    if (!t) return {StepOutcome::failed("no active window"), {}};
    const std::string name = app_name(*t);
    return {StepOutcome::ok(), AppRef{name, t->id, automation::is_terminal_name(t->app_id)}};
}

FrontmostOutcome ForeignToplevelSource::find(const std::optional<AppRef>& target) {
    if (!target) return frontmost();
    std::lock_guard guard(client_->lock);
    zwlr_foreign_toplevel_handle_v1* h = locate(*state_, *target);
    if (!h) return {StepOutcome::failed("no open window of " + target->name), {}};
    const State::Toplevel& t = *toplevel_of(*state_, h);
    return {StepOutcome::ok(), AppRef{target->name, t.id, automation::is_terminal_name(t.app_id)}};
}

StepOutcome ForeignToplevelSource::activate(const AppRef& app, automation::FocusBound bound) {
    std::unique_lock held(client_->lock);
    State& s = *state_;
    zwlr_foreign_toplevel_handle_v1* h = locate(s, app);
    if (!h) return StepOutcome::failed("no open window of " + app.name);
    if (toplevel_of(s, h)->activated) return StepOutcome::ok();
    if (!client_->seat()) return StepOutcome::failed("the compositor offers no seat");
    zwlr_foreign_toplevel_handle_v1_activate(h, client_->seat());
    client_->flush();
    const bool active = client_->changed.wait_for(held, bound.wait + bound.busy_grace, [&] {
        auto* t = toplevel_of(s, h);
        return !t || t->activated || client_->broken();
    });
    auto* t = toplevel_of(s, h);
    if (!active || !t || !t->activated) return StepOutcome::failed(app.name + " could not be brought to the front");
    return StepOutcome::ok();
}

long ForeignToplevelSource::pid_of(const AppRef& app) {
    std::string app_id;
    {
        std::lock_guard guard(client_->lock);
        zwlr_foreign_toplevel_handle_v1* h = locate(*state_, app);
        if (!h) return 0;
        app_id = toplevel_of(*state_, h)->app_id;
    }
    return pids_ && !app_id.empty() ? pids_(app_id) : 0;
}

bool ForeignToplevelSource::watch(std::function<void()> changed) {
    std::lock_guard guard(client_->lock);
    state_->watcher = std::move(changed);
    state_->told = state_->changes;
    return true;
}

}  // namespace quillbox::wl
