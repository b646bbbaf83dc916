// The history of finished flows: one SQLite database in the data folder
// (write-ahead log, a schema version with migrations, an FTS5 index over the
// original and the result). The flows never wait on it and never fail
// because of it: a database that cannot be written says so in `status()`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "shell/result.h"

struct sqlite3;

namespace quillbox {

struct HistoryEntry {
    std::int64_t id = 0;
    std::string original;
    std::string result;
    std::string action;
    std::string source_lang;
    std::string target_lang;
    std::string provider;
    std::string model;
    std::string app;
    bool terminal = false;
    std::int64_t created_at = 0;  // ms since the epoch
    std::int64_t duration_ms = 0;
};

// How much is kept; 0 means no limit.
struct HistoryKeep {
    std::int64_t entries = 0;
    std::int64_t days = 0;
};

struct HistoryPage {
    std::vector<HistoryEntry> entries;  // newest first
    std::int64_t total = 0;             // all that match
};

struct HistoryStatus {
    std::string path;
    bool kept = true;
    std::string reason;     // why entries are not being kept
    std::string set_aside;  // the name a damaged or foreign file was kept under (said once)
};

class HistoryStore {
public:
    // Each of original and result is kept whole up to this size; a larger one
    // is refused (ErrorKind::too_large) and the flow goes on.
    static constexpr std::size_t kMaxText = 1024 * 1024;
    static constexpr int kSchemaVersion = 3;
    // PRAGMA application_id of our files ("QBHI"): a database of anything else is not ours.
    static constexpr std::int32_t kApplicationId = 0x51424849;

    using Clock = std::function<std::int64_t()>;  // ms since the epoch

    // Nothing is opened until the first call.
    explicit HistoryStore(std::filesystem::path file, Clock clock = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Adds one entry (its id and, when 0, created_at are set here) and keeps
    // within `keep`. Answers the new id.
    Result<std::int64_t> add(const HistoryEntry& entry, const HistoryKeep& keep);
    // Newest first. An empty query lists everything; any text is a valid
    // query (its words must all appear, the last one as a prefix). The total
    // of a word search is counted up to 1,000.
    Result<HistoryPage> search(const std::string& query, int limit, int offset);
    Result<HistoryEntry> get(std::int64_t id);
    Result<void> remove(std::int64_t id);
    Result<void> clear();
    // Removes what is past the limits now; answers how many went.
    Result<std::int64_t> prune(const HistoryKeep& keep);
    // Writes every entry, oldest first, as a JSON array to `target`; answers the count.
    Result<std::int64_t> export_json(const std::filesystem::path& target);
    HistoryStatus status();

    const std::filesystem::path& file() const { return file_; }

    // The words of a user's search as an FTS5 expression that cannot be a
    // syntax error; "" when it has no word at all.
    static std::string fts_query(const std::string& text);

private:
    Result<void> ready();  // opens (or reopens) the database; mutex_ held
    Result<void> open_file();
    Result<void> migrate();
    void set_aside(const std::string& why);
    Result<void> exec(const char* sql);
    Error failure(const std::string& doing);
    Result<std::int64_t> prune_locked(const HistoryKeep& keep, bool by_age);
    void close();
    void checkpoint_loop();
    void wrote(int writes);

    std::filesystem::path file_;
    Clock clock_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    bool kept_ = true;
    std::string reason_;
    std::string set_aside_;
    std::int64_t count_ = -1;       // entries in the database, -1 until counted
    std::int64_t last_age_prune_ = 0;

    // The checkpoint thread (see checkpoint_loop).
    std::mutex checkpoint_mutex_;
    std::condition_variable checkpoint_wake_;
    int pending_writes_ = 0;
    bool stopping_ = false;
    std::thread checkpointer_;
};

}  // namespace quillbox
