#include "platform/linux/speech_espeak.h"

#include <canberra.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <glib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/linux/sound_canberra.h"
#include "platform/linux/speech_dispatcher.h"
#include "shell/identity.h"

namespace quillbox::speech {
namespace {

// espeak-ng keeps one synthesizer per process: every call goes through this lock.
std::mutex& engine_lock() {
    static std::mutex lock;
    return lock;
}

struct Collect {
    std::vector<std::int16_t>* pcm;
    const std::atomic<unsigned>* generation;
    unsigned mine;
};
thread_local Collect* collecting = nullptr;

int on_samples(short* wav, int count, espeak_EVENT*) {
    if (!collecting) return 1;
    if (collecting->generation->load() != collecting->mine) return 1;  // stopped: end the synthesis
    if (wav && count > 0) collecting->pcm->insert(collecting->pcm->end(), wav, wav + count);
    return 0;
}

// Initialised once; the sample rate, or 0 when espeak-ng has no data.
int engine_rate() {
    static const int rate = [] {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        if (espeak_ng_Initialize(&context) != ENS_OK) {
            espeak_ng_ClearErrorContext(&context);
            return 0;
        }
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return 0;
        espeak_SetSynthCallback(on_samples);
        return espeak_ng_GetSampleRate();
    }();
    return rate;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string wav_of(const Samples& s) {
    const std::uint32_t data = static_cast<std::uint32_t>(s.pcm.size() * 2);
    std::string out = "RIFF";
    put_le(out, 36 + data, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, static_cast<std::uint32_t>(s.rate), 4);
    put_le(out, static_cast<std::uint32_t>(s.rate * 2), 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data, 4);
    out.append(reinterpret_cast<const char*>(s.pcm.data()), data);
    return out;
}

}  // namespace

std::string espeak_voice_for(const std::string& language) {
    if (language == "zh" || language == "zh-TW") return "cmn";
    if (language == "no") return "nb";
    if (language == "tl") return "en";  // espeak-ng has no Filipino voice
    return language;
}

// Plays one WAV at a time through canberra; a newer one or a stop cancels the playing one.
struct EspeakSpeech::Player {
    std::mutex lock;
    ca_context* ctx = nullptr;
    bool tried = false;
    std::string error;
    std::string file;

    ca_context* context() {
        if (tried) return ctx;
        tried = true;
        sound::silence_sound_library_errors();
        if (ca_context_create(&ctx) != CA_SUCCESS) {
            ctx = nullptr;
            error = "no sound output";
            return nullptr;
        }
        ca_context_change_props(ctx, CA_PROP_APPLICATION_NAME, identity::kProductName, CA_PROP_APPLICATION_ID,
                                identity::kIdentifier, nullptr);
        return ctx;
    }
};

namespace {
constexpr std::uint32_t kPlayId = 1;

struct Finished {
    std::function<void()> ended;
};

void on_finished(ca_context*, std::uint32_t, int, void* data) {
    std::unique_ptr<Finished> done(static_cast<Finished*>(data));
    if (done->ended) done->ended();
}
}  // namespace

EspeakSpeech::EspeakSpeech() : player_(std::make_shared<Player>()) {}

EspeakSpeech::~EspeakSpeech() {
    stop();
    std::lock_guard lock(player_->lock);
    if (player_->ctx) ca_context_destroy(player_->ctx);
    if (!player_->file.empty()) std::remove(player_->file.c_str());
}

Speech::Availability EspeakSpeech::status() {
    std::lock_guard lock(engine_lock());
    if (engine_rate() <= 0) return {false, "espeak-ng", "espeak-ng found no voice data (install espeak-ng-data)"};
    return {true, "espeak-ng", {}};
}

Result<Samples> EspeakSpeech::synthesize(const std::string& text, const std::string& language) {
    const unsigned mine = generation_.load();
    std::lock_guard lock(engine_lock());
    Samples out;
    out.rate = engine_rate();
    if (out.rate <= 0) return make_error("espeak-ng found no voice data (install espeak-ng-data)");
    const std::string lang = language.empty() || language == "auto" ? guess_language(text) : language;
    out.voice = espeak_voice_for(lang);
    espeak_VOICE wanted{};
    wanted.languages = out.voice.c_str();
    if (espeak_ng_SetVoiceByProperties(&wanted) != ENS_OK) {
        out.voice = "en";
        wanted.languages = "en";
        espeak_ng_SetVoiceByProperties(&wanted);
    }
    Collect c{&out.pcm, &generation_, mine};
    collecting = &c;
    const espeak_ng_STATUS status =
        espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    collecting = nullptr;
    if (generation_.load() != mine) return make_error("Stopped", ErrorKind::cancelled);
    if (status != ENS_OK) return make_error("espeak-ng could not read the text");
    return out;
}

Result<void> EspeakSpeech::speak(const std::string& text, const std::string& language, std::function<void()> ended) {
    stop();
    const unsigned mine = generation_.load();
    // Synthesis takes a fraction of the reading's time; it runs off the caller's thread.
    std::thread([this, player = player_, text, language, ended = std::move(ended), mine]() mutable {
        auto samples = synthesize(text, language);
        if (!samples || generation_.load() != mine) return ended();
        std::unique_lock lock(player->lock);
        ca_context* ctx = player->context();
        if (!ctx) return lock.unlock(), ended();
        if (player->file.empty())
            player->file = (std::filesystem::path(g_get_user_runtime_dir()) / (std::string(identity::kIdentifier) + "-speech.wav")).string();
        if (FILE* f = std::fopen(player->file.c_str(), "wb")) {
            const std::string wav = wav_of(samples.value());
            std::fwrite(wav.data(), 1, wav.size(), f);
            std::fclose(f);
        }
        ca_proplist* props = nullptr;
        ca_proplist_create(&props);
        ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, player->file.c_str());
        ca_proplist_sets(props, CA_PROP_MEDIA_ROLE, "a11y");
        auto* done = new Finished{std::move(ended)};
        const int played = ca_context_play_full(ctx, kPlayId, props, on_finished, done);
        ca_proplist_destroy(props);
        if (played != CA_SUCCESS) {
            lock.unlock();
            std::unique_ptr<Finished> never(done);
            if (never->ended) never->ended();
        }
    }).detach();
    return {};
}

void EspeakSpeech::stop() {
    ++generation_;
    std::lock_guard lock(player_->lock);
    if (player_->ctx) ca_context_cancel(player_->ctx, kPlayId);
}

namespace {

// Where nothing can speak: the buttons stay disabled with the reason.
class NoSpeech final : public Speech {
public:
    explicit NoSpeech(std::string reason) : reason_(std::move(reason)) {}
    Availability status() override { return {false, {}, reason_}; }
    Result<void> speak(const std::string&, const std::string&, std::function<void()>) override {
        return make_error(reason_);
    }
    void stop() override {}

private:
    std::string reason_;
};

}  // namespace

// Picks the engine at its first use, on a worker: loading espeak-ng's data
// or starting speech-dispatcher is no part of the app's start.
class FirstUseSpeech final : public Speech {
public:
    Availability status() override { return engine().status(); }
    Result<void> speak(const std::string& text, const std::string& language, std::function<void()> ended) override {
        return engine().speak(text, language, std::move(ended));
    }
    void stop() override {
        std::shared_ptr<Speech> chosen;
        {
            std::lock_guard lock(mutex_);
            chosen = chosen_;
        }
        if (chosen) chosen->stop();
    }

private:
    Speech& engine() {
        std::lock_guard lock(mutex_);
        if (!chosen_) {
            chosen_ = make_speech_dispatcher();
            if (!chosen_) {
                auto espeak = std::make_shared<EspeakSpeech>();
                if (espeak->status().available) chosen_ = espeak;
                else chosen_ = std::make_shared<NoSpeech>("No speech engine: install speech-dispatcher or espeak-ng");
            }
        }
        return *chosen_;
    }

    std::mutex mutex_;
    std::shared_ptr<Speech> chosen_;
};

std::shared_ptr<Speech> make_speech() { return std::make_shared<FirstUseSpeech>(); }

}  // namespace quillbox::speech
