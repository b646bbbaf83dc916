// An in-memory window service that records every request.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/window_service.h"

namespace quillbox::test {

class FakeWindowService final : public WindowService {
public:
    struct Window {
        WindowSpec spec;
        bool visible = true;
        bool minimized = false;
        bool on_top = false;
        int x = 0, y = 0;
    };
    std::map<std::string, Window> windows;
    std::vector<std::string> log;             // "create settings", "show popup", ...
    std::set<std::string> failing;             // requests that fail: "show popup"

    bool exists(const std::string& label) override { return windows.count(label) != 0; }
    Result<void> create(const WindowSpec& spec) override {
        if (auto r = step("create " + spec.label); !r) return r;
        if (exists(spec.label)) return make_error("a window with label `" + spec.label + "` already exists");
        Window w;
        w.spec = spec;
        w.visible = spec.visible;
        w.on_top = spec.always_on_top;
        if (spec.position) {
            w.x = spec.position->first;
            w.y = spec.position->second;
        }
        windows[spec.label] = w;
        return {};
    }
    Result<void> show(const std::string& l) override { return act("show", l, [](Window& w) { w.visible = true; }); }
    Result<void> hide(const std::string& l) override { return act("hide", l, [](Window& w) { w.visible = false; }); }
    Result<void> focus(const std::string& l) override { return act("focus", l, [](Window&) {}); }
    Result<void> unminimize(const std::string& l) override {
        return act("unminimize", l, [](Window& w) { w.minimized = false; });
    }
    Result<void> move_physical(const std::string& l, int x, int y) override {
        return act("move " + std::to_string(x) + "," + std::to_string(y), l, [x, y](Window& w) {
            w.x = x;
            w.y = y;
        });
    }
    Result<void> set_always_on_top(const std::string& l, bool on) override {
        return act(on ? "on-top" : "not-on-top", l, [on](Window& w) { w.on_top = on; });
    }
    std::optional<WindowInfo> info(const std::string& l) override {
        if (!exists(l)) return std::nullopt;
        auto& w = windows[l];
        return WindowInfo{l, w.visible, w.minimized, w.x, w.y, w.spec.width, w.spec.height};
    }
    std::vector<std::string> labels() override {
        std::vector<std::string> out;
        for (auto& [l, _] : windows) out.push_back(l);
        return out;
    }

private:
    Result<void> step(const std::string& what) {
        log.push_back(what);
        if (failing.count(what)) return make_error(what + " failed");
        return {};
    }
    template <class F>
    Result<void> act(const std::string& verb, const std::string& label, F&& fn) {
        if (auto r = step(verb + " " + label); !r) return r;
        if (!exists(label)) return make_error("window not found: " + label);
        fn(windows[label]);
        return {};
    }
};

}  // namespace quillbox::test
