// Escape on Plasma while a flow runs. The shortcuts portal cannot take it
// (it would land in the desktop's shortcut settings for good), so Escape
// reached the window in front and the paste landed after the user had given
// up. A KWin script registers Escape as a KWin shortcut only while a flow
// runs and reports the press by D-Bus; it is unloaded with the flow. Every
// other call goes to the shortcuts backend this one wraps.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/portal/portal_bus.h"
#include "services/global_shortcuts.h"
#include "shell/main_thread.h"

namespace quillbox::kwin {

class KWinCancelKey final : public GlobalShortcuts {
public:
    using Connect = std::function<Result<std::shared_ptr<portal::PortalBus>>()>;

    KWinCancelKey(MainThread& main, std::shared_ptr<GlobalShortcuts> inner, Connect connect);
    ~KWinCancelKey() override;

    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override {
        return inner_->register_shortcut(accelerator, std::move(listener));
    }
    Result<void> unregister(const std::string& accelerator) override { return inner_->unregister(accelerator); }
    Result<void> unregister_all() override { return inner_->unregister_all(); }
    Result<bool> is_registered(const std::string& accelerator) override { return inner_->is_registered(accelerator); }
    // Loads the script (blocks its caller for KWin's answers, bounded).
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;

    // The script's text: Escape as a KWin shortcut calling `object_path` on `service`.
    static std::string script(const std::string& service, const std::string& object_path);

private:
    Result<void> ensure_bus();
    GVariant* on_pressed(const std::string& sender);

    MainThread& main_;
    std::shared_ptr<GlobalShortcuts> inner_;
    Connect connect_;
    std::mutex mutex_;
    std::shared_ptr<portal::PortalBus> bus_;
    std::string kwin_owner_;
    guint object_ = 0;
    std::string script_name_;  // non-empty while loaded
    std::function<void()> pressed_;
};

}  // namespace quillbox::kwin
