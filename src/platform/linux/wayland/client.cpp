#include "platform/linux/wayland/client.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quillbox::wl {

struct ClientListeners {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<Client*>(data)->globals_.push_back({name, interface, version});
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registry{global, global_remove};

    static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* c = static_cast<Client*>(data);
        const bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
        if (has && !c->keyboard_) {
            c->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(c->keyboard_, &keyboard, c);
        } else if (!has && c->keyboard_) {
            wl_keyboard_release(c->keyboard_);
            c->keyboard_ = nullptr;
        }
    }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat{capabilities, seat_name};

    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                // The text ends with a NUL byte, counted in size.
                const char* text = static_cast<const char*>(map);
                static_cast<Client*>(data)->on_keymap(std::string(text, ::strnlen(text, size)));
                ::munmap(map, size);
            }
        }
        ::close(fd);
    }
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener keyboard{keymap, enter, leave, key, modifiers, repeat_info};
};

Result<std::shared_ptr<Client>> Client::connect(const std::string& display_name) {
    wl_display* display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
    if (!display) {
        return make_error("cannot connect to the Wayland display " +
                          (display_name.empty() ? std::string("(WAYLAND_DISPLAY)") : display_name) + ": " +
                          std::strerror(errno));
    }
    std::shared_ptr<Client> c(new Client());
    c->display_ = display;
    c->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(c->registry_, &ClientListeners::registry, c.get());
    if (wl_display_roundtrip(display) < 0) return make_error("the Wayland compositor closed the connection");
    if (c->find_global("wl_seat")) {
        c->seat_ = static_cast<wl_seat*>(c->bind("wl_seat", &wl_seat_interface, 7));
        wl_seat_add_listener(c->seat_, &ClientListeners::seat, c.get());
        wl_display_roundtrip(display);  // capabilities, then the keyboard's keymap
        wl_display_roundtrip(display);
    }
    c->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wake_fd_ < 0) return make_error(std::string("eventfd: ") + std::strerror(errno));
    c->thread_ = std::thread([raw = c.get()] { raw->run(); });
    return c;
}

Client::~Client() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (keyboard_) wl_keyboard_release(keyboard_);
    if (seat_) wl_seat_release(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

const Client::Global* Client::find_global(const std::string& interface) const {
    for (const Global& g : globals_) {
        if (g.interface == interface) return &g;
    }
    return nullptr;
}

void* Client::bind(const std::string& interface, const void* wl_iface, std::uint32_t version) {
    const Global* g = find_global(interface);
    if (!g) return nullptr;
    return wl_registry_bind(registry_, g->name, static_cast<const wl_interface*>(wl_iface), std::min(version, g->version));
}

void Client::on_keymap(std::string text) { keymap_ = std::move(text); }

std::string Client::seat_keymap(std::unique_lock<std::mutex>& held, std::chrono::milliseconds bound) {
    changed.wait_for(held, bound, [this] { return !keymap_.empty() || broken_; });
    return keymap_;
}

bool Client::roundtrip(std::unique_lock<std::mutex>& held, std::chrono::milliseconds bound) {
    if (broken_) return false;
    auto done = std::make_shared<bool>(false);
    wl_callback* cb = wl_display_sync(display_);
    // The flag outlives a time-out: the handler may still run later.
    auto* flag = new std::shared_ptr<bool>(done);
    static constexpr wl_callback_listener kListener{[](void* data, wl_callback* callback, std::uint32_t) {
        auto* f = static_cast<std::shared_ptr<bool>*>(data);
        **f = true;
        delete f;
        wl_callback_destroy(callback);
    }};
    wl_callback_add_listener(cb, &kListener, flag);
    flush();
    return changed.wait_for(held, bound, [&] { return *done || broken_; }) && *done;
}

void Client::flush() { wl_display_flush(display_); }

void Client::after_events(std::function<void()> hook) {
    std::lock_guard guard(lock);
    hooks_.push_back(std::move(hook));
}

void Client::run() {
    const int fd = wl_display_get_fd(display_);
    for (;;) {
        {
            std::lock_guard guard(lock);
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) break;
            }
        }
        wl_display_flush(display_);
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            wl_display_cancel_read(display_);
            continue;
        }
        if (n < 0 || fds[1].revents != 0) {
            wl_display_cancel_read(display_);
            return;
        }
        bool failed = false;
        if (fds[0].revents & POLLIN) {
            failed = wl_display_read_events(display_) < 0;
        } else {
            wl_display_cancel_read(display_);
            failed = fds[0].revents & (POLLERR | POLLHUP | POLLNVAL);
        }
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard guard(lock);
            if (!failed && wl_display_dispatch_pending(display_) < 0) failed = true;
            if (failed) broken_ = true;
            hooks = hooks_;
        }
        changed.notify_all();
        for (auto& hook : hooks) hook();
        if (failed) return;
    }
}

}  // namespace quillbox::wl
