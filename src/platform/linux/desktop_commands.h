// Shortcuts where the app cannot take keys from the desktop (a Wayland
// session without a shortcuts portal): the desktop's own keyboard settings
// run `quillbox --translate` and friends, which reach the running instance
// as actions. Registrations are checked and kept, so the pages see the same
// answers as elsewhere, but nothing is grabbed and no listener ever fires.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "services/global_shortcuts.h"

namespace quillbox {

class DesktopCommandShortcuts final : public GlobalShortcuts {
public:
    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    // Escape cannot be taken from the desktop either.
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override {}

private:
    std::mutex lock_;
    std::vector<std::string> registered_;
};

}  // namespace quillbox
