// Windows and web views on GTK 3 + WebKitGTK: the WindowService of the app,
// page serving on the quillbox:// scheme, and the bridge transport.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge.h"
#include "shell/event_bus.h"
#include "shell/main_thread.h"
#include "shell/window_service.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _GtkApplication GtkApplication;

namespace quillbox {

struct ShellOptions {
    // Address the pages load from: "quillbox://app/" normally, the Vite dev
    // server in development builds. Must end with '/'.
    std::string page_base = "quillbox://app/";
    // Opens an outside link in the user's browser; false when refused.
    std::function<bool(const std::string&)> open_external;
    // Called on the main thread when a window is destroyed and no other
    // window exists: the app then exits with status 0.
    std::function<void()> on_last_window_closed;
    // Asked when the user closes a window: true hides it instead.
    std::function<bool(const std::string& label)> hide_on_close;
    // A window was hidden; a window was destroyed (main thread).
    std::function<void(const std::string& label)> on_hidden;
    std::function<void(const std::string& label)> on_destroyed;
    GdkPixbuf* window_icon = nullptr;
    // The app's one instance: its windows belong to it (the desktop matches
    // them to the launcher by its id).
    GtkApplication* application = nullptr;
};

class WebPage;

class GtkShell final : public WindowService {
public:
    GtkShell(MainThread& main, Bridge& bridge, EventBus& bus, ShellOptions options);
    ~GtkShell() override;

    bool exists(const std::string& label) override;
    Result<void> create(const WindowSpec& spec) override;
    Result<void> show(const std::string& label) override;
    Result<void> hide(const std::string& label) override;
    Result<void> focus(const std::string& label) override;
    Result<void> unminimize(const std::string& label) override;
    Result<void> move_physical(const std::string& label, int x, int y) override;
    Result<void> set_always_on_top(const std::string& label, bool on) override;
    std::optional<WindowInfo> info(const std::string& label) override;
    std::vector<std::string> labels() override;

    // Main thread only. For the test harness and the tray.
    GtkWindow* gtk_window(const std::string& label);
    WebKitWebView* web_view(const std::string& label);

    // Internal callbacks (main thread).
    void on_window_destroyed(const std::string& label);
    void on_page_reset(WebPage* page);
    bool on_close_requested(const std::string& label);
    void on_window_hidden(const std::string& label);
    // The page of a window being hidden drew its blank frame (or the bound came).
    void on_blanked(const std::string& label, unsigned generation);
    void on_script_message(WebPage* page, const std::string& text, void* reply);
    bool allowed_uri(const std::string& uri) const;
    bool open_external(const std::string& uri) const;

private:
    struct Entry {
        GtkWindow* window = nullptr;
        WebKitWebView* view = nullptr;
        std::shared_ptr<WebPage> page;
        bool minimized = false;
        bool counted = true;  // keeps the app running (see WindowSpec::ahead)
        bool blank_before_hide = false;
        unsigned hide_generation = 0;  // a show or another hide makes a pending hide stale
    };
    Result<void> create_on_main(const WindowSpec& spec);
    // The request filter: compiled (or loaded) at start; a view loads its page
    // once it has the filter.
    void prepare_filter();
    void filter_ready(WebKitUserContentFilter* filter, const std::string& error);
    void load_page(WebKitWebView* view, const std::string& uri);
    Entry* find(const std::string& label);
    // Hides the window now, or (blank_before_hide) once its page has painted
    // a blank frame, at the latest after kBlankBound. `hidden` runs when it is
    // gone or the hide was overtaken. Main thread.
    void hide_entry(const std::string& label, Entry& e, std::function<void()> hidden);
    template <class F>
    Result<void> with_window(const std::string& label, F&& fn);

    MainThread& main_;
    Bridge& bridge_;
    EventBus& bus_;
    ShellOptions options_;
    std::map<std::string, Entry> windows_;  // main thread only
    std::mutex labels_mutex_;
    std::map<std::string, bool> live_labels_;  // readable from any thread
    WebKitUserContentFilter* filter_ = nullptr;  // main thread only, as the rest below
    bool filter_settled_ = false;
    std::vector<std::pair<std::string, std::string>> waiting_loads_;  // label, address
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);  // callbacks that may outlive the shell check it
};

}  // namespace quillbox
