#include "platform/linux/sound_canberra.h"

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/identity.h"


namespace quillbox::sound {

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

// Cues waiting for the player thread. The thread owns a reference, so it can
// outlive the SoundCues object: at exit nobody waits for a sound device.
struct CanberraSoundCues::Queue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> pending;  // event ids
    bool stopping = false;
};

namespace {

extern "C" void silent_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// The sound library's ALSA backend writes a dozen lines to stderr per cue on
// a machine without a sound card ("cannot find card '0'", ...). Those lines
// help nobody: ALSA's error handler is process-wide, so it is silenced once,
// on the copy of the library that canberra's backend will use.
void silence_alsa_once() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);  // kept for the life of the process
    if (!alsa) return;  // no ALSA: nothing to silence
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(silent_alsa_errors);
}

}  // namespace

void silence_sound_library_errors() {
    static std::once_flag once;
    std::call_once(once, silence_alsa_once);
}

namespace {

// Opening the sound device can take tens of milliseconds (or fail); that
// happens here, never on the caller's thread. ca_context_play returns once
// playback has started, so cues still overlap.
void play_loop(const std::shared_ptr<CanberraSoundCues::Queue>& q) {
    silence_sound_library_errors();
    ca_context* ctx = nullptr;
    if (ca_context_create(&ctx) == CA_SUCCESS) {
        ca_context_change_props(ctx, CA_PROP_APPLICATION_NAME, identity::kProductName,
                                CA_PROP_APPLICATION_ID, identity::kIdentifier, nullptr);
    } else {
        ctx = nullptr;
    }
    std::unique_lock lock(q->lock);
    for (;;) {
        q->wake.wait(lock, [&] { return q->stopping || !q->pending.empty(); });
        if (q->stopping) break;
        const std::string id = std::move(q->pending.front());
        q->pending.pop_front();
        lock.unlock();
        // No device, no theme: silence. Nothing is reported.
        if (ctx) (void)ca_context_play(ctx, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
        lock.lock();
    }
    lock.unlock();
    if (ctx) ca_context_destroy(ctx);
}

}  // namespace

CanberraSoundCues::CanberraSoundCues() : queue_(std::make_shared<Queue>()) {
    try {
        std::thread([q = queue_] { play_loop(q); }).detach();
    } catch (const std::system_error&) {
        queue_->stopping = true;  // no thread: cues stay silent
    }
}

CanberraSoundCues::~CanberraSoundCues() {
    {
        std::lock_guard lock(queue_->lock);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
}

void CanberraSoundCues::play(const std::string& sound_type) {
    {
        std::lock_guard lock(queue_->lock);
        if (queue_->stopping || queue_->pending.size() >= kMaxPending) return;
        queue_->pending.emplace_back(sound_event_id(sound_type));
    }
    queue_->wake.notify_one();
}

}  // namespace quillbox::sound
