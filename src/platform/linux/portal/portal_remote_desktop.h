// automation::KeyInjector over the RemoteDesktop portal: one portal session per run,
// made on the first keystroke and kept (keyboard only), its keys sent with
// NotifyKeyboardKeycode (evdev codes of the common US positions, so Ctrl+C is
// the C key whatever the layout; keys without a known position go as keysyms).
// Where the portal offers persistence (version 2 and up), the grant is
// persistent and its restore token is kept in a GrantStore, so the desktop
// asks once, not at every start. A refusal holds for the rest of the run: the
// user is not asked again at every shortcut.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/portal/grant_store.h"
#include "platform/linux/portal/portal_bus.h"
#include "automation/parts.h"

namespace quillbox::portal {

class PortalKeyInjector : public automation::KeyInjector {
public:
    using Connect = std::function<Result<std::shared_ptr<PortalBus>>()>;

    // `version`: the portal's RemoteDesktop version; 0 asks the portal when
    // the session is made.
    PortalKeyInjector(Connect connect, std::unique_ptr<GrantStore> grants, std::uint32_t version = 0);
    ~PortalKeyInjector() override;

    automation::StepOutcome send(const std::vector<automation::KeyChord>& chords) override;

    // The evdev code of a keysym at its US position; 0 when it has none here.
    static std::uint32_t evdev_code(std::uint32_t keysym);

private:
    // The session, started now when there is none; the refusal otherwise.
    automation::StepOutcome ensure_session();
    bool key(std::uint32_t keysym, bool down, std::string& error);
    void close_session();

    Connect connect_;
    std::unique_ptr<GrantStore> grants_;
    std::uint32_t version_;
    std::atomic_bool closing_{false};  // ends a request waiting for the desktop
    std::mutex mutex_;                 // one send at a time
    std::shared_ptr<PortalBus> bus_;
    std::string session_;
    std::string refused_;  // the whole message, once the user or the desktop said no
    Subscription closed_;
    std::shared_ptr<std::atomic_bool> lost_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace quillbox::portal
