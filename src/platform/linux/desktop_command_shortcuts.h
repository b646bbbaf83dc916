// GlobalShortcuts for a desktop that lets no application take keys: every
// registration is refused with kind desktop_bound, and the user binds the
// app's actions (`quillbox --translate`, ...) in the desktop's own keyboard
// settings instead. Those launches reach the running instance as actions.
#pragma once

#include <string>

#include "services/global_shortcuts.h"

namespace quillbox {

class DesktopCommandShortcuts final : public GlobalShortcuts {
public:
    // `desktop`: how the user should know this desktop ("this Wayland session").
    explicit DesktopCommandShortcuts(std::string desktop);

    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;

private:
    std::string desktop_;
};

}  // namespace quillbox
