#include "services/screen_routes.h"

#include <atomic>
#include <utility>

#include "shell/args.h"

namespace quillbox {

void register_screen_routes(ServiceRouter& router, std::shared_ptr<ScreenText> screen, std::shared_ptr<Speech> speech) {
    // One pick at a time: a second overlay over the first would take its pointer grab.
    auto picking = std::make_shared<std::atomic<bool>>(false);
    router.add("screen.read_area", [screen, picking](const Json& args, const PageRef&, Reply reply) {
        auto lang = args::optional_string(args, "screen.read_area", "sourceLang");
        if (!lang) return reply(lang.error());
        if (picking->exchange(true)) return reply(make_error("A screen area is being picked already"));
        auto read = screen->read_area(lang.value().value_or("auto"));
        picking->store(false);
        if (!read) return reply(read.error());
        const Recognized& r = read.value();
        reply(Json{{"text", r.text},
                   {"language", r.language},
                   {"packs", r.packs},
                   {"scale", r.scale},
                   {"cutShort", r.cut_short}});
    });

    router.add("speech.status", [speech](const Json&, const PageRef&, Reply reply) {
        const Speech::Availability s = speech->status();
        reply(Json{{"available", s.available}, {"engine", s.engine}, {"reason", s.reason}});
    });
    router.add("speech.speak", [speech](const Json& args, const PageRef&, Reply reply) {
        auto text = args::required_string(args, "speech.speak", "text");
        if (!text) return reply(text.error());
        auto lang = args::optional_string(args, "speech.speak", "language");
        if (!lang) return reply(lang.error());
        // The reply waits for the end of the reading: the page's button follows it.
        auto shared = std::make_shared<Reply>(std::move(reply));
        auto started = speech->speak(text.value(), lang.value().value_or(""), [shared] { (*shared)(Json()); });
        if (!started) (*shared)(started.error());
    });
    router.add("speech.stop", [speech](const Json&, const PageRef&, Reply reply) {
        speech->stop();
        reply(Json());
    });
}

}  // namespace quillbox
