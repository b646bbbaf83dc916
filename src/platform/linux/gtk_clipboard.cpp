#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillbox {

namespace {

std::string seconds_text(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000.0;
    char buf[32];
    g_snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

GtkClipboard* selection(ClipboardSelection which) {
    return gtk_clipboard_get(which == ClipboardSelection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

std::string atom_text(GdkAtom atom) {
    gchar* name = gdk_atom_name(atom);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

}  // namespace

// How often the text written last (on CLIPBOARD or PRIMARY) was fetched: written on
// the main thread, read by the keeper's threads.
struct GtkClipboardService::State {
    std::atomic<std::uint64_t> fetches{0};
    std::atomic<SelectionStore::Clock::rep> last_fetch{0};

    // The main loop while the service lives: a keeper thread may outlast it.
    std::mutex main_lock;
    MainThread* main = nullptr;
    bool post(std::function<void()> fn) {
        std::lock_guard guard(main_lock);
        if (!main) return false;
        main->post(std::move(fn));
        return true;
    }
};

namespace {

using State = GtkClipboardService::State;
using StatePtr = std::shared_ptr<State>;

// What one write offers; lives until GTK clears it.
struct Offer {
    StatePtr state;
    std::string text;
    bool count_fetches;
};

void offer_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
    auto* offer = static_cast<Offer*>(user);
    gtk_selection_data_set_text(data, offer->text.data(), static_cast<gint>(offer->text.size()));
    if (offer->count_fetches) {
        offer->state->last_fetch = SelectionStore::Clock::now().time_since_epoch().count();
        ++offer->state->fetches;
    }
}

void offer_clear(GtkClipboard*, gpointer user) { delete static_cast<Offer*>(user); }

bool offer_text(GtkClipboard* cb, Offer* offer) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint n = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
    const bool ok = gtk_clipboard_set_with_data(cb, table, static_cast<guint>(n), offer_get, offer_clear, offer);
    gtk_target_table_free(table, n);
    gtk_target_list_unref(list);
    if (!ok) {
        delete offer;
        return false;
    }
    // A clipboard manager may take a copy when the app exits (the store on exit).
    gtk_clipboard_set_can_store(cb, nullptr, 0);
    return true;
}

// The saved formats, offered again; lives until GTK clears it.
struct SavedOffer {
    std::vector<SavedFormat> formats;
};

void saved_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    auto* offer = static_cast<SavedOffer*>(user);
    if (info >= offer->formats.size()) return;
    const auto& f = offer->formats[info];
    gtk_selection_data_set(data, gdk_atom_intern(f.type.c_str(), FALSE), f.bits,
                           reinterpret_cast<const guchar*>(f.data.data()), static_cast<gint>(f.data.size()));
}

void saved_clear(GtkClipboard*, gpointer user) { delete static_cast<SavedOffer*>(user); }

void put_back(std::vector<SavedFormat> formats) {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (formats.empty()) {
        // The clipboard was empty before: empty it again.
        gtk_clipboard_clear(cb);
        return;
    }
    std::vector<GtkTargetEntry> table;
    for (std::size_t i = 0; i < formats.size(); ++i)
        table.push_back(GtkTargetEntry{const_cast<gchar*>(formats[i].name.c_str()), 0, static_cast<guint>(i)});
    auto* offer = new SavedOffer{std::move(formats)};
    if (!gtk_clipboard_set_with_data(cb, table.data(), static_cast<guint>(table.size()), saved_get, saved_clear, offer)) {
        delete offer;
    } else {
        gtk_clipboard_set_can_store(cb, nullptr, 0);
    }
}

// One answer of the owner awaited by a keeper thread; the request's callback
// runs on the main thread, and an answer after the bound is dropped.
template <class T>
struct Awaited {
    std::mutex lock;
    std::condition_variable came;
    std::optional<Result<T>> answer;

    void give(Result<T> r) {
        {
            std::lock_guard guard(lock);
            answer.emplace(std::move(r));
        }
        came.notify_all();
    }
    Result<T> wait(std::chrono::milliseconds bound) {
        std::unique_lock held(lock);
        if (!came.wait_for(held, bound, [&] { return answer.has_value(); }))
            return make_error("The clipboard did not answer within " + seconds_text(bound), ErrorKind::timeout);
        return std::move(*answer);
    }
};

// The GTK CLIPBOARD for the keeper: each question posted to the main loop,
// answered through GTK's asynchronous requests.
class GtkSelectionStore final : public SelectionStore {
public:
    explicit GtkSelectionStore(StatePtr state) : state_(std::move(state)) {}

    Result<std::vector<std::string>> formats(std::chrono::milliseconds bound) override {
        using Names = std::vector<std::string>;
        auto awaited = std::make_shared<Awaited<Names>>();
        const bool posted = state_->post([awaited] {
            gtk_clipboard_request_targets(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, GdkAtom* atoms, gint n, gpointer user) {
                    std::unique_ptr<std::shared_ptr<Awaited<Names>>> holder(static_cast<std::shared_ptr<Awaited<Names>>*>(user));
                    Names names;
                    for (gint i = 0; i < n; ++i) names.push_back(atom_text(atoms[i]));
                    (*holder)->give(std::move(names));
                },
                new std::shared_ptr<Awaited<Names>>(awaited));
        });
        if (!posted) return make_error("Clipboard is not available");
        return awaited->wait(bound);
    }

    Result<SavedFormat> read(const std::string& name, std::chrono::milliseconds bound) override {
        auto awaited = std::make_shared<Awaited<SavedFormat>>();
        const bool posted = state_->post([awaited, name] {
            gtk_clipboard_request_contents(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(name.c_str(), FALSE),
                [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
                    std::unique_ptr<std::shared_ptr<Awaited<SavedFormat>>> holder(
                        static_cast<std::shared_ptr<Awaited<SavedFormat>>*>(user));
                    const gint length = data ? gtk_selection_data_get_length(data) : -1;
                    if (length < 0) return (*holder)->give(make_error("the owner refused the format"));
                    const guchar* bytes = gtk_selection_data_get_data(data);
                    (*holder)->give(SavedFormat{atom_text(gtk_selection_data_get_target(data)),
                                                atom_text(gtk_selection_data_get_data_type(data)),
                                                gtk_selection_data_get_format(data),
                                                std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))});
                },
                new std::shared_ptr<Awaited<SavedFormat>>(awaited));
        });
        if (!posted) return make_error("Clipboard is not available");
        return awaited->wait(bound);
    }

    void offer(std::vector<SavedFormat> formats) override {
        // Waited for, so that the answer comes once the contents are back;
        // bounded, for a loop that has stopped.
        auto done = std::make_shared<Awaited<bool>>();
        if (state_->post([done, formats = std::move(formats)]() mutable {
                put_back(std::move(formats));
                done->give(true);
            }))
            (void)done->wait(std::chrono::seconds(1));
    }
    std::uint64_t fetches() override { return state_->fetches; }
    Clock::time_point last_fetch() override { return Clock::time_point(Clock::duration(state_->last_fetch.load())); }

private:
    StatePtr state_;
};

// One read in flight: answered once, by the owner or by the bound.
struct PendingRead {
    std::function<void(Result<std::string>)> done;
    std::chrono::milliseconds bound;
    guint timer = 0;
    bool answered = false;
};

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
    auto* holder = static_cast<std::shared_ptr<PendingRead>*>(data);
    auto pending = *holder;
    delete holder;
    if (pending->answered) return;  // too late: the reader has been told already
    pending->answered = true;
    if (pending->timer) g_source_remove(pending->timer);
    pending->done(std::string(text ? text : ""));
}

}  // namespace

GtkClipboardService::GtkClipboardService(MainThread& main) : GtkClipboardService(main, Bounds{}) {}

GtkClipboardService::GtkClipboardService(MainThread& main, Bounds bounds)
    : main_(main),
      bounds_(bounds),
      state_(std::make_shared<State>()),
      keeper_(std::make_shared<GtkSelectionStore>(state_), {bounds.save, bounds.fetch, bounds.quiet, bounds.format}) {
    state_->main = &main;
}

GtkClipboardService::~GtkClipboardService() {
    std::lock_guard guard(state_->main_lock);
    state_->main = nullptr;
}

void GtkClipboardService::read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) {
    main_.post([bound = bounds_.read, which, done = std::move(done)]() mutable {
        GtkClipboard* cb = selection(which);
        if (!cb) {
            done(make_error("Clipboard is not available"));
            return;
        }
        auto pending = std::make_shared<PendingRead>();
        pending->done = std::move(done);
        pending->bound = bound;
        auto* timer_holder = new std::shared_ptr<PendingRead>(pending);
        pending->timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(pending->bound.count()),
            [](gpointer data) -> gboolean {
                auto& p = *static_cast<std::shared_ptr<PendingRead>*>(data);
                p->timer = 0;
                if (!p->answered) {
                    p->answered = true;
                    p->done(make_error("The clipboard did not answer within " + seconds_text(p->bound),
                                       ErrorKind::timeout));
                }
                return G_SOURCE_REMOVE;
            },
            timer_holder, [](gpointer data) { delete static_cast<std::shared_ptr<PendingRead>*>(data); });
        gtk_clipboard_request_text(cb, on_text, new std::shared_ptr<PendingRead>(pending));
    });
}

void GtkClipboardService::write_text(const std::string& text, ClipboardSelection which,
                                     std::function<void(Result<void>)> done) {
    main_.post([state = state_, text, which, done = std::move(done)] {
        GtkClipboard* cb = selection(which);
        if (!cb) {
            done(make_error("Clipboard is not available"));
            return;
        }
        // Fetches of either selection count: a terminal pastes whichever its
        // paste key reads, and the clipboard comes back once it did.
        state->fetches = 0;
        if (!offer_text(cb, new Offer{state, text, true})) {
            done(make_error("Clipboard is not available"));
            return;
        }
        done(Result<void>());
    });
}

void GtkClipboardService::save(std::function<void(Result<ClipboardSaveReport>)> done) { keeper_.save(std::move(done)); }

void GtkClipboardService::restore(std::function<void(Result<bool>)> done) { keeper_.restore(std::move(done)); }

void GtkClipboardService::restore_now(std::function<void(Result<bool>)> done) { keeper_.restore_now(std::move(done)); }

}  // namespace quillbox
