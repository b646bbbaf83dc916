#include "services/clipboard_keeper.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillbox {

using namespace std::chrono_literals;

struct ClipboardKeeper::Shared {
    std::shared_ptr<SelectionStore> store;
    Bounds bounds;
    std::mutex lock;
    bool saved = false;
    std::vector<SavedFormat> formats;
    std::uint64_t generation = 0;  // of the latest save or restore_now

    // The snapshot, taken out for putting back; false when none is held by
    // `generation` (0: whichever).
    bool take(std::vector<SavedFormat>& out, std::uint64_t of_generation = 0) {
        std::lock_guard guard(lock);
        if (!saved || (of_generation && generation != of_generation)) return false;
        out = std::move(formats);
        formats.clear();
        saved = false;
        ++generation;  // a restore still waiting sees the snapshot gone
        return true;
    }
};

namespace {

std::string seconds_text(std::chrono::milliseconds ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(ms.count()) / 1000.0);
    return buf;
}

// Runs `job` on a thread of its own: the waits of a save or a restore hold up
// neither the main loop nor a worker. `fail` answers when no thread starts.
template <class Job, class Fail>
void run_apart(Job job, Fail fail) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error& e) {
        fail(make_error(std::string("cannot start a thread: ") + e.what()));
    }
}

}  // namespace

ClipboardKeeper::ClipboardKeeper(std::shared_ptr<SelectionStore> store) : ClipboardKeeper(std::move(store), Bounds{}) {}

ClipboardKeeper::ClipboardKeeper(std::shared_ptr<SelectionStore> store, Bounds bounds) : shared_(std::make_shared<Shared>()) {
    shared_->store = std::move(store);
    shared_->bounds = bounds;
}

bool ClipboardKeeper::worth_saving(const std::string& name) {
    static const char* const kSkipped[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                           "INSERT_PROPERTY", "INSERT_SELECTION", "LENGTH", "CLIENT_WINDOW"};
    for (const char* s : kSkipped) {
        if (name == s) return false;
    }
    return !name.empty();
}

bool ClipboardKeeper::is_text(const std::string& name) {
    return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
           name.rfind("text/", 0) == 0;
}

ClipboardKeeper::Step ClipboardKeeper::restore_step(const Bounds& bounds, std::uint64_t fetches,
                                                    Clock::time_point last_fetch, Clock::time_point started,
                                                    Clock::time_point now) {
    const bool bound_passed = now - started >= bounds.fetch;
    // Fetched since the paste keys went out, and quiet since (or fetched again
    // and again, as a clipboard watcher does: the bound ends the wait).
    if (fetches > 0 && last_fetch >= started && (now - last_fetch >= bounds.quiet || bound_passed)) return Step::put_back;
    // Fetched only before the wait began (a clipboard watcher takes every new
    // text at once; a slow target has not read the paste yet): the bound.
    if (fetches > 0 && bound_passed) return Step::put_back;
    // Never fetched: the text stays rather than paste the old one late.
    if (fetches == 0 && bound_passed) return Step::keep;
    return Step::wait;
}

void ClipboardKeeper::save(std::function<void(Result<ClipboardSaveReport>)> done) {
    std::uint64_t generation;
    {
        std::lock_guard guard(shared_->lock);
        shared_->saved = false;
        shared_->formats.clear();
        generation = ++shared_->generation;
    }
    auto answer = std::make_shared<std::function<void(Result<ClipboardSaveReport>)>>(std::move(done));
    run_apart(
        [shared = shared_, generation, answer] {
            const Bounds& bounds = shared->bounds;
            const auto deadline = Clock::now() + bounds.save;
            const auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
            const auto list_bound = std::min(bounds.format, bounds.save);
            auto names = shared->store->formats(list_bound);
            if (!names) {
                if (names.error().kind != ErrorKind::timeout) return (*answer)(names.error());
                return (*answer)(make_error("The clipboard did not answer within " + seconds_text(list_bound), ErrorKind::timeout));
            }
            std::vector<std::string> wanted;
            for (const std::string& name : names.value())
                if (worth_saving(name)) wanted.push_back(name);
            std::stable_partition(wanted.begin(), wanted.end(), is_text);

            ClipboardSaveReport report;
            const auto leave_out = [&](const std::string& name, std::string reason) {
                report.left_out.push_back({name, std::move(reason)});
            };
            std::vector<SavedFormat> formats;
            std::size_t bytes = 0;
            for (const std::string& name : wanted) {
                if (formats.size() >= kMaxFormats) {
                    leave_out(name, "more than " + std::to_string(kMaxFormats) + " formats");
                    continue;
                }
                const auto bound = std::min(bounds.format, left());
                if (bound <= 0ms) {
                    leave_out(name, "not read within the " + seconds_text(bounds.save) + " of a save");
                    continue;
                }
                auto format = shared->store->read(name, bound);
                if (!format) {
                    // An owner that never answers one format still gives the others.
                    leave_out(name, format.error().kind == ErrorKind::timeout ? "no answer within " + seconds_text(bound)
                                                                              : "refused by its owner");
                    continue;
                }
                if (bytes + format.value().data.size() > kMaxBytes) {
                    leave_out(name, "larger than the " + std::to_string(kMaxBytes >> 20) + " MB kept");
                    continue;
                }
                bytes += format.value().data.size();
                formats.push_back(std::move(format).value());
            }
            // Put back in the order the owner offered them.
            const auto rank = [&](const SavedFormat& f) {
                return std::find(names.value().begin(), names.value().end(), f.name) - names.value().begin();
            };
            std::stable_sort(formats.begin(), formats.end(),
                             [&](const SavedFormat& a, const SavedFormat& b) { return rank(a) < rank(b); });
            {
                std::lock_guard guard(shared->lock);
                // A newer save took over: it holds the snapshot now.
                if (shared->generation == generation) {
                    shared->formats = std::move(formats);
                    shared->saved = true;
                }
            }
            (*answer)(std::move(report));
        },
        [answer](Error e) { (*answer)(std::move(e)); });
}

void ClipboardKeeper::restore(std::function<void(Result<bool>)> done) {
    std::uint64_t generation;
    {
        std::lock_guard guard(shared_->lock);
        if (!shared_->saved) return done(false);
        generation = shared_->generation;
    }
    auto answer = std::make_shared<std::function<void(Result<bool>)>>(std::move(done));
    run_apart(
        [shared = shared_, generation, answer] {
            SelectionStore& store = *shared->store;
            const auto started = Clock::now();
            for (;;) {
                {
                    std::lock_guard guard(shared->lock);
                    if (!shared->saved || shared->generation != generation) return (*answer)(false);
                }
                switch (restore_step(shared->bounds, store.fetches(), store.last_fetch(), started, Clock::now())) {
                    case Step::wait:
                        std::this_thread::sleep_for(10ms);
                        continue;
                    case Step::keep:
                        return (*answer)(false);
                    case Step::put_back: {
                        std::vector<SavedFormat> formats;
                        if (!shared->take(formats, generation)) return (*answer)(false);
                        store.offer(std::move(formats));
                        return (*answer)(true);
                    }
                }
            }
        },
        [answer](Error e) { (*answer)(std::move(e)); });
}

void ClipboardKeeper::restore_now(std::function<void(Result<bool>)> done) {
    std::vector<SavedFormat> formats;
    if (!shared_->take(formats)) return done(false);
    auto answer = std::make_shared<std::function<void(Result<bool>)>>(std::move(done));
    run_apart(
        [store = shared_->store, formats = std::move(formats), answer]() mutable {
            store->offer(std::move(formats));
            (*answer)(true);
        },
        [answer](Error e) { (*answer)(std::move(e)); });
}

}  // namespace quillbox
