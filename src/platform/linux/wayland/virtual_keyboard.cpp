#include "platform/linux/wayland/virtual_keyboard.h"

#include <wayland-client.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/wayland/keymap.h"

namespace quillbox::wl {

using automation::KeyChord;
using automation::StepOutcome;
using namespace std::chrono_literals;

namespace {

// How long the seat's keyboard may take to send its keymap after connecting.
constexpr auto kKeymapBound = 300ms;
// How long the compositor may take to take our keys.
constexpr auto kKeysBound = 1000ms;
// A seat that had no keyboard gains one with ours: the windows then ask for
// their wl_keyboard, and keys sent before they have it are lost.
constexpr auto kNewSeatKeyboardGrace = 150ms;

std::uint32_t now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The keymap text in a sealed memory file, as the keymap request takes it.
int keymap_fd(const std::string& text, std::size_t& size) {
    size = text.size() + 1;  // with its NUL byte
    const int fd = ::memfd_create("quillbox-keymap", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, text.c_str() + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    return fd;
}

std::string unavailable_text(const std::string& reason) {
    return "Keyboard automation needs the compositor's virtual keyboard: " + reason;
}

}  // namespace

VirtualKeyboardInjector::VirtualKeyboardInjector(std::shared_ptr<Client> client) : client_(std::move(client)) {}

VirtualKeyboardInjector::~VirtualKeyboardInjector() {
    std::lock_guard guard(client_->lock);
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
    client_->flush();
}

std::string VirtualKeyboardInjector::set_up(std::unique_lock<std::mutex>& held) {
    if (keyboard_) return {};
    if (!client_->seat()) return unavailable_text("the compositor offers no seat");
    manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        client_->bind("zwp_virtual_keyboard_manager_v1", &zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!manager_) return unavailable_text("the compositor does not offer zwp_virtual_keyboard_manager_v1");
    // The keymap every client has now: the user's layout, so that each
    // keysym we send is typed by the key the user would press.
    const std::string seat_map = client_->seat_keymap(held, kKeymapBound);
    if (!seat_map.empty()) keymap_ = Keymap::from_text(seat_map);
    // A seat without a keyboard yet: the layout the environment names.
    if (!keymap_) keymap_ = Keymap::from_names({});
    if (!keymap_) return unavailable_text("no keymap could be compiled (is xkb-data installed?)");
    std::size_t size = 0;
    const int fd = keymap_fd(keymap_->text(), size);
    if (fd < 0) return unavailable_text(std::string("memfd_create: ") + std::strerror(errno));
    const bool seat_had_keyboard = client_->seat_has_keyboard();
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, client_->seat());
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    ::close(fd);
    if (!client_->roundtrip(held, kKeysBound)) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        keyboard_ = nullptr;
        return unavailable_text("the compositor refused the virtual keyboard");
    }
    if (!seat_had_keyboard) {
        held.unlock();
        std::this_thread::sleep_for(kNewSeatKeyboardGrace);
        held.lock();
    }
    return {};
}

StepOutcome VirtualKeyboardInjector::send(const std::vector<KeyChord>& chords) {
    std::lock_guard serial(send_lock_);
    std::unique_lock held(client_->lock);
    if (client_->broken()) return StepOutcome::unavailable(unavailable_text("the connection to the compositor is lost"));
    if (auto why = set_up(held); !why.empty()) return StepOutcome::unavailable(why);

    struct Codes {
        std::vector<std::uint32_t> modifiers;
        std::uint32_t key;
    };
    std::vector<Codes> all;
    for (const KeyChord& chord : chords) {
        Codes c{};
        for (std::uint32_t sym : chord.modifiers) {
            auto code = keymap_->evdev_code_for(sym);
            if (!code) return StepOutcome::failed("the keymap has no key for keysym " + std::to_string(sym));
            c.modifiers.push_back(*code);
        }
        auto code = keymap_->evdev_code_for(chord.key);
        if (!code) return StepOutcome::failed("the keymap has no key for keysym " + std::to_string(chord.key));
        c.key = *code;
        all.push_back(std::move(c));
    }

    // The modifiers the user still holds on a keyboard of their own stay
    // with that keyboard: wlroots keeps one modifier state per keyboard and
    // gives the focused window the state of the keyboard whose key it
    // delivers. Ours starts each sequence from none at all (no Ctrl+Alt of
    // the shortcut, no Caps Lock) and says so before the first key.
    keymap_->reset();
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    auto key = [&](std::uint32_t code, bool down) {
        zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), code,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        const Keymap::Mods m = keymap_->press(code, down);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, m.depressed, m.latched, m.locked, m.group);
    };
    for (const Codes& c : all) {
        for (std::uint32_t m : c.modifiers) key(m, true);
        key(c.key, true);
        key(c.key, false);
        for (auto it = c.modifiers.rbegin(); it != c.modifiers.rend(); ++it) key(*it, false);
    }
    if (!client_->roundtrip(held, kKeysBound)) return StepOutcome::failed("the compositor did not take the keys");
    return StepOutcome::ok();
}

}  // namespace quillbox::wl
