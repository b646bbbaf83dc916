// Offline translations through pipelines kept running, one per installed mode
// and marks setting, with the `apertium` command line as the way back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "offline/apertium.h"
#include "offline/pipeline.h"

namespace quillbox::offline {

// A pipeline nobody used for this long is stopped; the next text starts it
// again (its dictionaries load in well under a second).
inline constexpr std::chrono::minutes kPipelineIdle{5};

// At most this many pipelines run at once (each holds its pair's
// dictionaries, about 110 MB for eng-spa); starting one more stops the one
// least recently used. Auto-detect asks every installed pair in turn.
inline constexpr std::size_t kMaxPipelines = 3;

class Translator {
public:
    explicit Translator(ApertiumSetup setup, std::chrono::milliseconds idle = kPipelineIdle);
    ~Translator();  // stops every pipeline
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // As offline::translate, answered by the mode's pipeline (started on
    // first use, one text at a time, in the order they came). A pipeline that
    // died, stopped answering within two thirds of the bound or answered
    // nothing usable is stopped, and the text goes once through the command
    // line, which words any failure; the next text starts a fresh pipeline.
    // A stand-in program (setup.program other than "apertium") always runs
    // as a command line.
    Result<std::string> translate(const std::string& mode, const std::string& text, const TranslateOptions& options);

    // The process group of the running pipeline for (mode, keep_marks), or -1.
    pid_t pipeline_group(const std::string& mode, bool keep_marks);
    // How many pipelines run.
    std::size_t running();

private:
    struct Lane;
    using Key = std::pair<std::string, bool>;

    std::shared_ptr<Lane> lane(const Key& key);
    // The answer of the lane's pipeline; nullopt when the command line must answer.
    std::optional<Result<std::string>> through_pipeline(Lane& lane, const std::string& mode, const std::string& text,
                                                        const TranslateOptions& options, std::chrono::milliseconds bound);
    void reap_idle();
    // Stops least recently used idle pipelines of other lanes until `lane` may start one.
    void make_room(const Lane* lane);

    const ApertiumSetup setup_;
    const std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::map<Key, std::shared_ptr<Lane>> lanes_;
    std::thread reaper_;
};

}  // namespace quillbox::offline
