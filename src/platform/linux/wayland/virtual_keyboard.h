// Keystrokes through the wlroots virtual-keyboard protocol
// (zwp_virtual_keyboard_v1), with the session's own keymap so that every
// application reads the keys as the user's keyboard would type them.
#pragma once

#include <memory>
#include <mutex>

#include "automation/parts.h"
#include "platform/linux/wayland/client.h"

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace quillbox::wl {

class Keymap;

class VirtualKeyboardInjector final : public automation::KeyInjector {
public:
    explicit VirtualKeyboardInjector(std::shared_ptr<Client> client);
    ~VirtualKeyboardInjector() override;

    automation::StepOutcome send(const std::vector<automation::KeyChord>& chords) override;

private:
    // Creates the keyboard and uploads the keymap on first use; an empty
    // text or why it cannot.
    std::string set_up(std::unique_lock<std::mutex>& held);

    std::shared_ptr<Client> client_;
    std::mutex send_lock_;  // one chord sequence at a time
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    std::unique_ptr<Keymap> keymap_;
};

}  // namespace quillbox::wl
