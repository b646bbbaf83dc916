#include "platform/linux/speech_dispatcher.h"

#include <libspeechd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "shell/identity.h"
#include "shell/loaded_library.h"

namespace quillbox::speech {
namespace {

constexpr const char* kModules = "/usr/lib/speech-dispatcher-modules";

bool has_voice_module() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kModules, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sd_", 0) == 0 && name != "sd_dummy" && name != "sd_generic") return true;
    }
    return false;
}

// The client library, loaded at the first use of speech rather than with the app.
struct Speechd {
    decltype(&spd_open2) open;
    decltype(&spd_close) close;
    decltype(&spd_cancel) cancel;
    decltype(&spd_say) say;
    decltype(&spd_set_language) set_language;
    decltype(&spd_set_notification_on) notification_on;
};

const Speechd* speechd() {
    static const std::optional<Speechd> loaded = []() -> std::optional<Speechd> {
        LoadedLibrary library("libspeechd.so.2");
        Speechd f{};
        library.bind("spd_open2", f.open);
        library.bind("spd_close", f.close);
        library.bind("spd_cancel", f.cancel);
        library.bind("spd_say", f.say);
        library.bind("spd_set_language", f.set_language);
        library.bind("spd_set_notification_on", f.notification_on);
        if (!library.ok()) return std::nullopt;
        return f;
    }();
    return loaded ? &*loaded : nullptr;
}

class DispatcherSpeech final : public Speech {
public:
    explicit DispatcherSpeech(const Speechd& lib) : lib_(lib) {}

    Availability status() override {
        std::lock_guard lock(mutex_);
        if (!connect()) return {false, "speech-dispatcher", "speech-dispatcher did not answer"};
        return {true, "speech-dispatcher", {}};
    }

    Result<void> speak(const std::string& text, const std::string& language, std::function<void()> ended) override {
        std::lock_guard lock(mutex_);
        if (!connect()) return make_error("speech-dispatcher did not answer");
        lib_.cancel(conn_);
        const std::string lang = language.empty() || language == "auto" ? guess_language(text) : language;
        lib_.set_language(conn_, lang.c_str());
        const int id = lib_.say(conn_, SPD_TEXT, text.c_str());
        if (id < 0) return make_error("speech-dispatcher refused the text");
        pending_[id] = std::move(ended);
        return {};
    }

    void stop() override {
        std::lock_guard lock(mutex_);
        if (conn_) lib_.cancel(conn_);
    }

    ~DispatcherSpeech() override {
        if (conn_) lib_.close(conn_);
    }

private:
    static void on_event(std::size_t msg_id, std::size_t, SPDNotificationType) {
        std::function<void()> ended;
        {
            std::lock_guard lock(self()->mutex_);
            auto it = self()->pending_.find(static_cast<int>(msg_id));
            if (it == self()->pending_.end()) return;
            ended = std::move(it->second);
            self()->pending_.erase(it);
        }
        if (ended) ended();
    }
    static DispatcherSpeech*& self() {
        static DispatcherSpeech* one = nullptr;
        return one;
    }

    bool connect() {
        if (conn_) return true;
        char* error = nullptr;
        conn_ = lib_.open(identity::kPackageName, "speech", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
        free(error);
        if (!conn_) return false;
        self() = this;
        conn_->callback_end = on_event;
        conn_->callback_cancel = on_event;
        lib_.notification_on(conn_, SPD_END);
        lib_.notification_on(conn_, SPD_CANCEL);
        return true;
    }

    const Speechd& lib_;
    std::mutex mutex_;
    SPDConnection* conn_ = nullptr;
    std::map<int, std::function<void()>> pending_;
};

}  // namespace

std::shared_ptr<Speech> make_speech_dispatcher() {
    if (!has_voice_module()) return nullptr;
    const Speechd* lib = speechd();
    if (!lib) return nullptr;
    return std::make_shared<DispatcherSpeech>(*lib);
}

}  // namespace quillbox::speech
