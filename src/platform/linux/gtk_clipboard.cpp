#include "platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillbox {

namespace {

// A snapshot keeps at most this many formats and bytes: enough for text,
// rich text, images and file lists; a huge office selection is cut short.
constexpr std::size_t kMaxSavedFormats = 24;
constexpr std::size_t kMaxSavedBytes = 32u << 20;

std::string seconds_text(std::chrono::milliseconds ms) {
    const auto s = ms.count() / 1000.0;
    char buf[32];
    g_snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

GtkClipboard* selection(ClipboardSelection which) {
    return gtk_clipboard_get(which == ClipboardSelection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD);
}

// Formats that describe the selection rather than hold it, or that only make
// sense while the original owner is alive.
bool worth_saving(GdkAtom target) {
    gchar* name = gdk_atom_name(target);
    const std::string n = name ? name : "";
    g_free(name);
    static const char* const kSkipped[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                           "INSERT_PROPERTY", "INSERT_SELECTION", "LENGTH", "CLIENT_WINDOW"};
    for (const char* s : kSkipped) {
        if (n == s) return false;
    }
    return !n.empty();
}

}  // namespace

struct GtkClipboardService::State {
    GtkClipboardService::Bounds bounds;

    // The text we offer on each selection and how often the CLIPBOARD one was fetched.
    std::uint64_t fetches = 0;
    gint64 last_fetch_us = 0;

    struct Item {
        GdkAtom target;
        GdkAtom type;
        int format;
        std::string data;
    };
    bool saved = false;
    std::vector<Item> items;
    std::uint64_t save_generation = 0;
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
        ++offer->state->fetches;
        offer->state->last_fetch_us = g_get_monotonic_time();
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

// The saved contents, offered again; lives until GTK clears it.
struct SavedOffer {
    std::vector<GtkClipboardService::State::Item> items;
};

void saved_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    auto* offer = static_cast<SavedOffer*>(user);
    if (info >= offer->items.size()) return;
    const auto& item = offer->items[info];
    gtk_selection_data_set(data, item.type, item.format, reinterpret_cast<const guchar*>(item.data.data()),
                           static_cast<gint>(item.data.size()));
}

void saved_clear(GtkClipboard*, gpointer user) { delete static_cast<SavedOffer*>(user); }

void put_back(State& state) {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (state.items.empty()) {
        // The clipboard was empty before: empty it again.
        gtk_clipboard_clear(cb);
        return;
    }
    std::vector<GtkTargetEntry> table;
    std::vector<gchar*> names;
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        gchar* name = gdk_atom_name(state.items[i].target);
        names.push_back(name);
        table.push_back(GtkTargetEntry{name, 0, static_cast<guint>(i)});
    }
    auto* offer = new SavedOffer{state.items};
    if (!gtk_clipboard_set_with_data(cb, table.data(), static_cast<guint>(table.size()), saved_get, saved_clear, offer)) {
        delete offer;
    } else {
        gtk_clipboard_set_can_store(cb, nullptr, 0);
    }
    for (gchar* n : names) g_free(n);
}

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

// A snapshot in flight: the formats still to fetch, one after the other.
struct PendingSave {
    StatePtr state;
    std::uint64_t generation;
    std::vector<GdkAtom> targets;
    std::size_t next = 0;
    std::size_t bytes = 0;
    std::function<void(Result<void>)> done;
    guint timer = 0;
    bool answered = false;

    void finish(Result<void> r) {
        if (answered) return;
        answered = true;
        if (timer) g_source_remove(timer);
        timer = 0;
        done(std::move(r));
    }
};

void fetch_next(std::shared_ptr<PendingSave> save);

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer user) {
    auto* holder = static_cast<std::shared_ptr<PendingSave>*>(user);
    auto save = *holder;
    delete holder;
    if (save->answered || save->state->save_generation != save->generation) return;
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length >= 0 && save->bytes + static_cast<std::size_t>(length) <= kMaxSavedBytes) {
        const guchar* bytes = gtk_selection_data_get_data(data);
        save->state->items.push_back({save->targets[save->next], gtk_selection_data_get_data_type(data),
                                      gtk_selection_data_get_format(data),
                                      std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))});
        save->bytes += static_cast<std::size_t>(length);
    }
    ++save->next;
    fetch_next(std::move(save));
}

void fetch_next(std::shared_ptr<PendingSave> save) {
    if (save->next >= save->targets.size()) {
        save->state->saved = true;
        save->finish(Result<void>());
        return;
    }
    gtk_clipboard_request_contents(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), save->targets[save->next], on_contents,
                                   new std::shared_ptr<PendingSave>(save));
}

void on_targets(GtkClipboard*, GdkAtom* atoms, gint n, gpointer user) {
    auto* holder = static_cast<std::shared_ptr<PendingSave>*>(user);
    auto save = *holder;
    delete holder;
    if (save->answered || save->state->save_generation != save->generation) return;
    for (gint i = 0; i < n && save->targets.size() < kMaxSavedFormats; ++i) {
        if (worth_saving(atoms[i])) save->targets.push_back(atoms[i]);
    }
    fetch_next(std::move(save));
}

// A restore waiting for the target to fetch the paste.
struct PendingRestore {
    StatePtr state;
    std::function<void(Result<bool>)> done;
    std::uint64_t generation;
    gint64 started_us;
};

gboolean check_restore(gpointer user) {
    auto* r = static_cast<PendingRestore*>(user);
    State& s = *r->state;
    const gint64 now = g_get_monotonic_time();
    const gint64 quiet_us = static_cast<gint64>(s.bounds.quiet.count()) * 1000;
    const gint64 fetch_us = static_cast<gint64>(s.bounds.fetch.count()) * 1000;
    bool answer;
    if (!s.saved || s.save_generation != r->generation) {
        answer = false;  // a newer snapshot took over
    } else if (s.fetches > 0 && (now - s.last_fetch_us >= quiet_us || now - r->started_us >= fetch_us)) {
        // Fetched, and quiet since (or fetched again and again, as a
        // clipboard watcher does: the bound ends the wait).
        put_back(s);
        s.saved = false;
        s.items.clear();
        answer = true;
    } else if (s.fetches == 0 && now - r->started_us >= fetch_us) {
        answer = false;  // never fetched: the text stays rather than paste the old one late
    } else {
        return G_SOURCE_CONTINUE;
    }
    r->done(answer);
    delete r;
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkClipboardService::GtkClipboardService(MainThread& main) : GtkClipboardService(main, Bounds{}) {}

GtkClipboardService::GtkClipboardService(MainThread& main, Bounds bounds)
    : main_(main), state_(std::make_shared<State>()) {
    state_->bounds = bounds;
}

GtkClipboardService::~GtkClipboardService() = default;

void GtkClipboardService::read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) {
    main_.post([state = state_, which, done = std::move(done)]() mutable {
        GtkClipboard* cb = selection(which);
        if (!cb) {
            done(make_error("Clipboard is not available"));
            return;
        }
        auto pending = std::make_shared<PendingRead>();
        pending->done = std::move(done);
        pending->bound = state->bounds.read;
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
        const bool on_clipboard = which == ClipboardSelection::clipboard;
        if (on_clipboard) state->fetches = 0;
        if (!offer_text(cb, new Offer{state, text, on_clipboard})) {
            done(make_error("Clipboard is not available"));
            return;
        }
        done(Result<void>());
    });
}

void GtkClipboardService::save(std::function<void(Result<void>)> done) {
    main_.post([state = state_, done = std::move(done)]() mutable {
        state->saved = false;
        state->items.clear();
        auto save = std::make_shared<PendingSave>();
        save->state = state;
        save->generation = ++state->save_generation;
        save->done = std::move(done);
        const auto bound = state->bounds.save;
        save->timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(bound.count()),
            [](gpointer data) -> gboolean {
                auto& s = *static_cast<std::shared_ptr<PendingSave>*>(data);
                s->timer = 0;
                s->state->items.clear();
                s->finish(make_error("The clipboard did not answer within " + seconds_text(s->state->bounds.save),
                                     ErrorKind::timeout));
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PendingSave>(save), [](gpointer data) { delete static_cast<std::shared_ptr<PendingSave>*>(data); });
        gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets,
                                      new std::shared_ptr<PendingSave>(save));
    });
}

void GtkClipboardService::restore(std::function<void(Result<bool>)> done) {
    main_.post([state = state_, done = std::move(done)]() mutable {
        if (!state->saved) {
            done(false);
            return;
        }
        auto* r = new PendingRestore{state, std::move(done), state->save_generation, g_get_monotonic_time()};
        if (check_restore(r) == G_SOURCE_CONTINUE) g_timeout_add(10, check_restore, r);
    });
}

void GtkClipboardService::restore_now(std::function<void(Result<bool>)> done) {
    main_.post([state = state_, done = std::move(done)] {
        if (!state->saved) {
            done(false);
            return;
        }
        // A restore still waiting for a fetch sees the snapshot gone and answers false.
        put_back(*state);
        state->saved = false;
        state->items.clear();
        done(true);
    });
}

}  // namespace quillbox
