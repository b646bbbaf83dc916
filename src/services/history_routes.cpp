#include "services/history_routes.h"

#include <ctime>
#include <utility>

#include "services/http_client.h"
#include "shell/args.h"

namespace quillbox {
namespace {

ServiceHandler answer_now(std::function<Result<Json>(const Json& args)> fn) {
    return [fn = std::move(fn)](const Json& args, const PageRef&, Reply reply) { reply(fn(args)); };
}

Result<std::int64_t> whole_number(const Json& args, const std::string& route, const std::string& member) {
    auto n = args::optional_number(args, route, member);
    if (!n) return n.error();
    const double v = n.value().value_or(0);
    if (v < 0 || v > 9.0e15 || v != static_cast<double>(static_cast<std::int64_t>(v)))
        return make_error("invalid args `" + member + "` for command `" + route + "`: not a whole number of 0 or more");
    return static_cast<std::int64_t>(v);
}

Result<HistoryKeep> keep_from(const Json& args, const std::string& route) {
    const auto it = args.find("keep");
    if (it == args.end() || it->is_null()) return HistoryKeep{};
    if (!it->is_object()) return make_error("invalid args `keep` for command `" + route + "`: expected an object");
    auto entries = whole_number(*it, route, "entries");
    if (!entries) return entries.error();
    auto days = whole_number(*it, route, "days");
    if (!days) return days.error();
    return HistoryKeep{entries.value(), days.value()};
}

std::string export_name() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "history-export-%Y%m%d-%H%M%S.json", &tm);
    return buf;
}

}  // namespace

Result<HistoryEntry> history_entry_from(const Json& entry) {
    const std::string route = "history.add";
    if (!entry.is_object()) return make_error("invalid args `entry` for command `history.add`: expected an object");
    HistoryEntry e;
    for (auto [member, target] : {std::pair{"original", &e.original}, std::pair{"result", &e.result}}) {
        auto text = args::required_string(entry, route, member);
        if (!text) return text.error();
        *target = std::move(text).value();
    }
    for (auto [member, target] :
         {std::pair{"action", &e.action}, std::pair{"sourceLang", &e.source_lang}, std::pair{"targetLang", &e.target_lang},
          std::pair{"provider", &e.provider}, std::pair{"model", &e.model}, std::pair{"app", &e.app}}) {
        auto text = args::optional_string(entry, route, member);
        if (!text) return text.error();
        *target = text.value().value_or("");
    }
    auto terminal = args::optional_bool(entry, route, "terminal");
    if (!terminal) return terminal.error();
    e.terminal = terminal.value().value_or(false);
    auto created = whole_number(entry, route, "createdAt");
    if (!created) return created.error();
    e.created_at = created.value();
    auto duration = whole_number(entry, route, "durationMs");
    if (!duration) return duration.error();
    e.duration_ms = duration.value();
    return e;
}

Json history_entry_json(const HistoryEntry& e) {
    return Json{{"id", e.id},
                {"original", sanitize_utf8(e.original)},
                {"result", sanitize_utf8(e.result)},
                {"action", sanitize_utf8(e.action)},
                {"sourceLang", e.source_lang},
                {"targetLang", e.target_lang},
                {"provider", e.provider},
                {"model", sanitize_utf8(e.model)},
                {"app", sanitize_utf8(e.app)},
                {"terminal", e.terminal},
                {"createdAt", e.created_at},
                {"durationMs", e.duration_ms}};
}

void register_history_routes(ServiceRouter& router, std::shared_ptr<HistoryStore> store,
                             std::filesystem::path export_folder) {
    router.add("history.add", answer_now([store](const Json& args) -> Result<Json> {
        const auto it = args.find("entry");
        if (it == args.end()) return make_error("history.add: missing required argument `entry`");
        auto entry = history_entry_from(*it);
        if (!entry) return entry.error();
        auto keep = keep_from(args, "history.add");
        if (!keep) return keep.error();
        return store->add(entry.value(), keep.value()).transform([](std::int64_t id) { return Json{{"id", id}}; });
    }));
    router.add("history.search", answer_now([store](const Json& args) -> Result<Json> {
        auto query = args::optional_string(args, "history.search", "query");
        if (!query) return query.error();
        auto limit = whole_number(args, "history.search", "limit");
        if (!limit) return limit.error();
        auto offset = whole_number(args, "history.search", "offset");
        if (!offset) return offset.error();
        const int n = static_cast<int>(std::min<std::int64_t>(limit.value() ? limit.value() : 50, 500));
        auto page = store->search(query.value().value_or(""), n, static_cast<int>(std::min<std::int64_t>(offset.value(), 1 << 30)));
        if (!page) return page.error();
        Json entries = Json::array();
        for (const auto& e : page.value().entries) entries.push_back(history_entry_json(e));
        return Json{{"entries", std::move(entries)}, {"total", page.value().total}};
    }));
    router.add("history.delete", answer_now([store](const Json& args) -> Result<Json> {
        auto id = whole_number(args, "history.delete", "id");
        if (!id) return id.error();
        return store->remove(id.value()).transform([] { return Json(); });
    }));
    router.add("history.clear", answer_now([store](const Json&) -> Result<Json> {
        return store->clear().transform([] { return Json(); });
    }));
    router.add("history.prune", answer_now([store](const Json& args) -> Result<Json> {
        auto keep = keep_from(args, "history.prune");
        if (!keep) return keep.error();
        return store->prune(keep.value()).transform([](std::int64_t) { return Json(); });
    }));
    router.add("history.export", answer_now([store, export_folder](const Json&) -> Result<Json> {
        const auto target = export_folder / export_name();
        return store->export_json(target).transform(
            [&](std::int64_t count) { return Json{{"path", target.string()}, {"count", count}}; });
    }));
    router.add("history.status", answer_now([store](const Json&) -> Result<Json> {
        const HistoryStatus s = store->status();
        return Json{{"path", s.path}, {"kept", s.kept}, {"reason", s.reason}, {"setAside", s.set_aside}};
    }));
}

}  // namespace quillbox
