// Keeping the user's clipboard across a paste, once for every clipboard
// backend: a snapshot of every format the owner offers (within limits), put
// back either at once or once the text written last was fetched, and when to
// leave the clipboard as it is. The backends supply a SelectionStore; the
// decision is made here alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/clipboard_service.h"
#include "shell/result.h"

namespace quillbox {

// One format of the clipboard and its bytes. `type` and `bits` are what X11
// selections carry besides the name (a Wayland offer has the name only).
struct SavedFormat {
    std::string name;
    std::string type;
    int bits = 8;
    std::string data;
};

// The CLIPBOARD selection as the keeper sees it. Called on the keeper's own
// threads, never on the main thread; a call may block up to its bound.
class SelectionStore {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~SelectionStore() = default;
    // The names of the formats offered now (none without an owner); a
    // timeout-kind error when the owner does not answer within `bound`.
    virtual Result<std::vector<std::string>> formats(std::chrono::milliseconds bound) = 0;
    // One format's bytes; a timeout-kind error as above, any other error when
    // the owner refuses that format.
    virtual Result<SavedFormat> read(const std::string& name, std::chrono::milliseconds bound) = 0;
    // Offers the formats as the clipboard; none: empties it.
    virtual void offer(std::vector<SavedFormat> formats) = 0;
    // How often the text this app wrote last was fetched, and when last.
    virtual std::uint64_t fetches() = 0;
    virtual Clock::time_point last_fetch() = 0;
};

class ClipboardKeeper {
public:
    using Clock = std::chrono::steady_clock;
    // The flow's copy waits for the save: an owner that is slow with one
    // format (an office suite rendering an image) costs at most `format`,
    // and all of them together at most `save`.
    struct Bounds {
        std::chrono::milliseconds save{1000};   // the whole snapshot
        std::chrono::milliseconds fetch{1000};  // restore: the target fetching the paste (and the whole wait)
        std::chrono::milliseconds quiet{100};   // restore: no further fetch for this long
        std::chrono::milliseconds format{250};  // the list of formats, and each format's bytes
    };
    // A snapshot keeps at most this many formats and bytes: enough for text,
    // rich text, images and file lists; a huge office selection is cut short.
    static constexpr std::size_t kMaxFormats = 24;
    static constexpr std::size_t kMaxBytes = 32u << 20;

    explicit ClipboardKeeper(std::shared_ptr<SelectionStore> store);
    ClipboardKeeper(std::shared_ptr<SelectionStore> store, Bounds bounds);

    // Each call answers once, on a thread of the keeper's.
    // Keeps what the clipboard holds now, replacing an older snapshot: text
    // formats first, then the rest as offered. A format that is refused, does
    // not arrive within its bound or the save's, or does not fit the limits is
    // left out and named in the report; the rest is kept. Fails (kind
    // timeout) only when the owner does not list its formats in time.
    void save(std::function<void(Result<ClipboardSaveReport>)> done);
    // Once the text written last was fetched after the wait began and no
    // fetch followed for the quiet time (or fetches went on until the bound;
    // a fetch only before the wait, as a clipboard watcher makes, counts at
    // the bound), puts the snapshot back
    // and answers true. False, changing nothing: nothing saved, never fetched
    // within the bound (the text stays: an old clipboard is never pasted
    // late), or the snapshot was taken over by a newer save or a restore_now.
    void restore(std::function<void(Result<bool>)> done);
    // Puts the snapshot back at once, for a flow that never pasted. False
    // when nothing was saved.
    void restore_now(std::function<void(Result<bool>)> done);

    // The restore's decision at `now`, waited since `started`.
    enum class Step { wait, put_back, keep };
    static Step restore_step(const Bounds& bounds, std::uint64_t fetches, Clock::time_point last_fetch,
                             Clock::time_point started, Clock::time_point now);
    // Formats that describe the selection rather than hold it, or that only
    // make sense while the original owner is alive.
    static bool worth_saving(const std::string& name);
    // Formats that hold the text itself: read first, so that a slow image
    // never costs the user their copied text.
    static bool is_text(const std::string& name);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quillbox
