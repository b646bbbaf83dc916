#include "platform/linux/speech_espeak.h"

#include <canberra.h>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <glib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/linux/sound_canberra.h"
#include "platform/linux/speech_dispatcher.h"
#include "shell/identity.h"
#include "shell/loaded_library.h"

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

// espeak-ng and the sound libraries under it, loaded at the first use of
// speech rather than with the app (about 1.5 MiB and a share of each start).
struct Espeak {
    decltype(&espeak_ng_InitializePath) initialize_path;
    decltype(&espeak_ng_Initialize) initialize;
    decltype(&espeak_ng_ClearErrorContext) clear_error_context;
    decltype(&espeak_ng_InitializeOutput) initialize_output;
    decltype(&espeak_SetSynthCallback) set_synth_callback;
    decltype(&espeak_ng_GetSampleRate) sample_rate;
    decltype(&espeak_ng_SetVoiceByProperties) set_voice;
    decltype(&espeak_ng_Synthesize) synthesize;
};

// Loaded once; null when the library or one of its functions is missing.
const Espeak* espeak() {
    static const std::optional<Espeak> loaded = []() -> std::optional<Espeak> {
        LoadedLibrary library("libespeak-ng.so.1");
        Espeak f{};
        library.bind("espeak_ng_InitializePath", f.initialize_path);
        library.bind("espeak_ng_Initialize", f.initialize);
        library.bind("espeak_ng_ClearErrorContext", f.clear_error_context);
        library.bind("espeak_ng_InitializeOutput", f.initialize_output);
        library.bind("espeak_SetSynthCallback", f.set_synth_callback);
        library.bind("espeak_ng_GetSampleRate", f.sample_rate);
        library.bind("espeak_ng_SetVoiceByProperties", f.set_voice);
        library.bind("espeak_ng_Synthesize", f.synthesize);
        if (!library.ok()) return std::nullopt;
        return f;
    }();
    return loaded ? &*loaded : nullptr;
}

// Initialised once; the sample rate, or 0 when espeak-ng or its data is missing.
int engine_rate() {
    static const int rate = [] {
        const Espeak* e = espeak();
        if (!e) return 0;
        e->initialize_path(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        if (e->initialize(&context) != ENS_OK) {
            e->clear_error_context(&context);
            return 0;
        }
        if (e->initialize_output(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return 0;
        e->set_synth_callback(on_samples);
        return e->sample_rate();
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

// Whether espeak-ng and its voice data are installed, without loading them: the
// popup asks when it is made, ahead of its first use, and espeak-ng with the
// sound libraries under it takes about 3.5 MiB that only a reading needs. A
// reading still says what fails.
Speech::Availability EspeakSpeech::status() {
    std::error_code ec;
    if (!std::filesystem::exists(QUILLBOX_ESPEAK_LIBDIR "/libespeak-ng.so.1", ec))
        return {false, "espeak-ng", "espeak-ng is not installed (libespeak-ng1)"};
    // Where espeak-ng looks: under ESPEAK_DATA_PATH when set, else beside its library.
    const char* given = std::getenv("ESPEAK_DATA_PATH");
    const std::string data =
        (given && *given ? std::string(given) : std::string(QUILLBOX_ESPEAK_LIBDIR)) + "/espeak-ng-data";
    if (!std::filesystem::is_directory(data, ec))
        return {false, "espeak-ng", "espeak-ng found no voice data (install espeak-ng-data)"};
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
    const Espeak& e = *espeak();  // the rate above says it is loaded
    if (e.set_voice(&wanted) != ENS_OK) {
        out.voice = "en";
        wanted.languages = "en";
        e.set_voice(&wanted);
    }
    Collect c{&out.pcm, &generation_, mine};
    collecting = &c;
    const espeak_ng_STATUS status =
        e.synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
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
