// The clipboard and PRIMARY through wlroots data-control
// (zwlr_data_control_manager_v1): read, set and watched by a client that has
// no window and no focus. The selection state is kept by the Client's event
// thread; reads and the offers' writes run on threads of their own, so
// neither the GTK main loop nor the event thread waits for another client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/wayland/client.h"
#include "automation/parts.h"
#include "services/clipboard_keeper.h"
#include "services/clipboard_service.h"
#include "shell/result.h"

namespace quillbox::wl {

// One format of a selection and its bytes.
struct SelectionItem {
    std::string mime;
    std::string data;
};

// The device of the first seat and what it last said about the selections.
class DataControl {
public:
    // Fails when the compositor offers no data-control.
    static Result<std::shared_ptr<DataControl>> create(std::shared_ptr<Client> client);
    ~DataControl();

    struct State;

    // The formats the selection offers now (empty: no owner).
    std::vector<std::string> formats(ClipboardSelection which);
    // The bytes of one format, read within `bound`; fails on time-out.
    Result<std::string> read(ClipboardSelection which, const std::string& mime, std::chrono::milliseconds bound);
    // Text as UTF-8: "" when the selection holds no text.
    Result<std::string> read_text(ClipboardSelection which, std::chrono::milliseconds bound);
    // Offers the items as the selection (no items: empties it). `count`:
    // fetches of this offer are counted (fetch_count). False when the
    // compositor did not take it.
    bool set(ClipboardSelection which, std::vector<SelectionItem> items, bool count);

    // Fetches of the last counted offer, and when the last one came.
    std::uint64_t fetch_count();
    std::chrono::steady_clock::time_point last_fetch();

    std::uint64_t clipboard_generation();
    bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound);
    bool has_text(ClipboardSelection which);
    bool primary_supported() const;
    // Changes whenever another client sets PRIMARY (our own offers aside).
    std::uint64_t primary_generation();

private:
    explicit DataControl(std::shared_ptr<Client> client);
    std::shared_ptr<Client> client_;
    std::shared_ptr<State> state_;  // guarded by client_->lock
};

// The clipboard service of a Wayland session: the same semantics as the GTK
// one (see gtk_clipboard.h), over data-control.
class DataControlClipboard final : public ClipboardService {
public:
    struct Bounds {
        std::chrono::milliseconds read{5000};
        std::chrono::milliseconds save{1000};
        std::chrono::milliseconds fetch{1000};
        std::chrono::milliseconds quiet{100};
        std::chrono::milliseconds format{250};
    };
    explicit DataControlClipboard(std::shared_ptr<DataControl> control);
    DataControlClipboard(std::shared_ptr<DataControl> control, Bounds bounds);

    void read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) override;
    void write_text(const std::string& text, ClipboardSelection which, std::function<void(Result<void>)> done) override;
    void save(std::function<void(Result<ClipboardSaveReport>)> done) override;
    void restore(std::function<void(Result<bool>)> done) override;
    void restore_now(std::function<void(Result<bool>)> done) override;

private:
    std::shared_ptr<DataControl> control_;
    Bounds bounds_;
    ClipboardKeeper keeper_;  // save and restore
};

class DataControlSelectionWatch final : public automation::SelectionSource {
public:
    explicit DataControlSelectionWatch(std::shared_ptr<DataControl> control) : control_(std::move(control)) {}
    std::uint64_t clipboard_generation() override { return control_->clipboard_generation(); }
    bool wait_clipboard_change(std::uint64_t since, std::chrono::milliseconds bound) override {
        return control_->wait_clipboard_change(since, bound);
    }
    bool primary_has_text() override { return control_->has_text(ClipboardSelection::primary); }
    std::optional<std::uint64_t> primary_generation() override {
        if (!control_->primary_supported()) return std::nullopt;
        return control_->primary_generation();
    }
    std::optional<std::string> read_text(automation::SelectionName which, std::chrono::milliseconds bound) override {
        auto text = control_->read_text(
            which == automation::SelectionName::primary ? ClipboardSelection::primary : ClipboardSelection::clipboard, bound);
        if (!text.ok() || text.value().empty()) return std::nullopt;
        return text.value();
    }

private:
    std::shared_ptr<DataControl> control_;
};

}  // namespace quillbox::wl
