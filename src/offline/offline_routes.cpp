#include "offline/offline_routes.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "offline/translator.h"
#include "shell/args.h"

namespace quillbox::offline {
namespace {

// Running translations by (page, id), so that a cancel finds its run; a
// cancel that arrives before its run is remembered for a while.
class Runs {
public:
    using Key = std::pair<const PageEndpoint*, std::string>;

    std::shared_ptr<std::atomic<bool>> begin(const Key& key) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        if (auto it = std::find(early_.begin(), early_.end(), key); it != early_.end()) {
            early_.erase(it);
            flag->store(true);
        }
        running_[key] = flag;
        return flag;
    }
    void end(const Key& key, const std::shared_ptr<std::atomic<bool>>& flag) {
        std::lock_guard lock(mutex_);
        if (auto it = running_.find(key); it != running_.end() && it->second == flag) running_.erase(it);
    }
    void cancel(const Key& key) {
        std::lock_guard lock(mutex_);
        if (auto it = running_.find(key); it != running_.end()) {
            it->second->store(true);
            return;
        }
        early_.push_back(key);
        if (early_.size() > 64) early_.pop_front();
    }

private:
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<std::atomic<bool>>> running_;
    std::deque<Key> early_;
};

}  // namespace

void register_offline_routes(ServiceRouter& router, const ApertiumSetup& setup) {
    auto runs = std::make_shared<Runs>();
    // Its pipelines stop with it, when the app quits (and, were it to die,
    // at the end of their input, which closes with the host).
    auto translator = std::make_shared<Translator>(setup);

    router.add("offline.modes", [setup](const Json&, const PageRef&, Reply reply) {
        reply(Json{{"installed", program_found(setup.program)},
                   {"dataDir", setup.data_dir},
                   {"modes", installed_modes(setup.data_dir)},
                   {"desktopLanguage", desktop_language()}});
    });

    router.add("offline.translate", [translator, runs](const Json& args, const PageRef& page, Reply reply) {
        const char* route = "offline.translate";
        auto id = args::required_string(args, route, "id");
        if (!id) return reply(id.error());
        auto mode = args::required_string(args, route, "mode");
        if (!mode) return reply(mode.error());
        auto text = args::required_string(args, route, "text");
        if (!text) return reply(text.error());
        auto timeout = args::optional_number(args, route, "timeoutMs");
        if (!timeout) return reply(timeout.error());
        auto marks = args::optional_bool(args, route, "keepMarks");
        if (!marks) return reply(marks.error());

        TranslateOptions options;
        // The page passes its request bound; kept within a second and an hour.
        if (auto t = timeout.value())
            options.timeout = std::chrono::milliseconds(static_cast<long long>(std::clamp(*t, 1000.0, 3600000.0)));
        options.keep_marks = marks.value().value_or(false);
        const Runs::Key key{page.get(), id.value()};
        auto flag = runs->begin(key);
        options.cancel = flag.get();
        auto result = translator->translate(mode.value(), text.value(), options);
        runs->end(key, flag);
        reply(std::move(result).transform([](std::string&& out) { return Json{{"text", std::move(out)}}; }));
    });

    router.add("offline.cancel", [runs](const Json& args, const PageRef& page, Reply reply) {
        auto id = args::required_string(args, "offline.cancel", "id");
        if (!id) return reply(id.error());
        runs->cancel({page.get(), id.value()});
        reply(Json(nullptr));
    });
}

}  // namespace quillbox::offline
