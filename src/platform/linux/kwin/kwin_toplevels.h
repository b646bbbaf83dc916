// automation::WindowSource on KDE Plasma: a KWin script, loaded over D-Bus
// (org.kde.KWin /Scripting loadScript, then start), reports every change of
// the active window (resourceClass, caption, pid, internalId) to an object
// this class serves on its bus connection. So frontmost() answers from the
// last report and watch() needs no polling. activate() loads a one-shot
// script that makes the remembered window active. Only calls from KWin's own
// connection are believed. The script is loaded by a thread of this object,
// so constructing it never waits for KWin.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "automation/parts.h"
#include "platform/linux/portal/portal_bus.h"

namespace quillbox::kwin {

class KWinToplevels : public automation::WindowSource {
public:
    using Connect = std::function<Result<std::shared_ptr<portal::PortalBus>>()>;
    explicit KWinToplevels(Connect connect);
    ~KWinToplevels() override;

    // Waits, at most `bound`, until the script reported the first active
    // window; the reason when it did not.
    Result<void> wait_ready(std::chrono::milliseconds bound);

    automation::FrontmostOutcome frontmost() override;
    automation::FrontmostOutcome find(const std::optional<automation::AppRef>& target) override;
    // Waits `bound.wait` for the script's report of the window: KWin
    // activates at once, so no grace for a busy window manager.
    automation::StepOutcome activate(const automation::AppRef& app, automation::FocusBound bound) override;
    long pid_of(const automation::AppRef& app) override;
    bool watch(std::function<void()> changed) override;

    // The script's text for `object_path` on the bus name `service`.
    static std::string watch_script(const std::string& service, const std::string& object_path);

private:
    struct Window {
        std::string resource_class;
        std::string caption;
        long pid = 0;
        std::string internal_id;
    };

    Result<void> start(Connect connect);
    GVariant* on_report(const std::string& sender, GVariant* params);
    Result<void> load_script(const std::string& name, const std::string& text);
    void unload_script(const std::string& name);
    // The window id a handle stands for; handles are numbers this class gives out.
    std::uint64_t handle_for(const std::string& internal_id);

    std::shared_ptr<portal::PortalBus> bus_;
    std::string kwin_owner_;
    guint object_ = 0;
    std::string script_name_;
    std::string script_file_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Window> active_;  // set once the script reported; resource_class empty: none active
    std::map<std::uint64_t, Window> seen_;
    std::uint64_t next_handle_ = 1;
    std::function<void()> changed_;
    std::optional<Result<void>> started_;  // set when the starting thread is done
    std::thread starter_;
};

}  // namespace quillbox::kwin
