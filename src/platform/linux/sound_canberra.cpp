#include "platform/linux/sound_canberra.h"

#include <canberra.h>

#include "keyboard/platform_backend.h"

namespace quillbox::x11 {

namespace {
// Cues are momentary; a burst beyond this is dropped rather than queued up.
constexpr size_t kMaxPending = 8;
}  // namespace

std::string_view sound_event_id(std::string_view sound_type) {
    if (sound_type == "start") return "audio-volume-change";
    if (sound_type == "success") return "complete";
    if (sound_type == "error") return "dialog-error";
    return "message";
}

CanberraSoundCues::CanberraSoundCues() : thread_([this] { run(); }) {}

CanberraSoundCues::~CanberraSoundCues() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CanberraSoundCues::play(const std::string& sound_type) {
    {
        std::lock_guard lock(lock_);
        if (pending_.size() >= kMaxPending) return;
        pending_.emplace_back(sound_event_id(sound_type));
    }
    wake_.notify_one();
}

// Opening the sound device can take tens of milliseconds (or fail); that
// happens here, never on the caller's thread. ca_context_play itself returns
// once playback has started, so cues still overlap.
void CanberraSoundCues::run() {
    ca_context* ctx = nullptr;
    if (ca_context_create(&ctx) == CA_SUCCESS) {
        ca_context_change_props(ctx, CA_PROP_APPLICATION_NAME, "LumoTranslate", CA_PROP_APPLICATION_ID,
                                "com.lumotranslate.app", nullptr);
    } else {
        ctx = nullptr;
    }
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) break;
        const std::string id = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        // No device, no theme: silence. Nothing is reported.
        if (ctx) (void)ca_context_play(ctx, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
        lock.lock();
    }
    lock.unlock();
    if (ctx) ca_context_destroy(ctx);
}

}  // namespace quillbox::x11

namespace quillbox::keyboard {

std::unique_ptr<SoundCues> make_platform_sound_cues() { return std::make_unique<x11::CanberraSoundCues>(); }

}  // namespace quillbox::keyboard
