// The application in front through wlroots foreign-toplevel management
// (zwlr_foreign_toplevel_manager_v1): every toplevel's app id and state as
// the compositor announces them, the activated one in front, activation on
// request, and a push on every change. Process ids come from a PidSource
// where the compositor has one (sway's IPC).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "automation/parts.h"
#include "platform/linux/wayland/client.h"

namespace quillbox::wl {

// The process behind a window, asked by its app id (and whether it is the
// focused one); 0 when unknown.
using PidSource = std::function<long(const std::string& app_id)>;

class ForeignToplevelSource final : public automation::WindowSource {
public:
    // Null with `error` set when the compositor offers no foreign-toplevel manager.
    static std::shared_ptr<ForeignToplevelSource> create(std::shared_ptr<Client> client, PidSource pids,
                                                         std::string& error);
    ~ForeignToplevelSource() override;

    automation::FrontmostOutcome frontmost() override;
    automation::FrontmostOutcome find(const std::optional<automation::AppRef>& target) override;
    // Waits for the compositor's `activated` state, the busy grace included.
    automation::StepOutcome activate(const automation::AppRef& app, automation::FocusBound bound) override;
    long pid_of(const automation::AppRef& app) override;
    bool watch(std::function<void()> changed) override;

    struct State;

private:
    ForeignToplevelSource(std::shared_ptr<Client> client, PidSource pids);
    std::shared_ptr<Client> client_;
    PidSource pids_;
    std::shared_ptr<State> state_;  // guarded by client_->lock
};

}  // namespace quillbox::wl
