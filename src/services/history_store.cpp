#include "services/history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <utility>

#include "shell/identity.h"
#include "shell/json.h"

namespace fs = std::filesystem;

namespace quillbox {
namespace {

constexpr int kBusyTimeoutMs = 5000;
// Limits by age are applied at most this often on the way of an add.
constexpr std::int64_t kAgePruneEveryMs = 60 * 60 * 1000;
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// A search counts its matches up to this many.
constexpr std::int64_t kCountBound = 1000;
// The log is copied back into the file after this many writes, or this long after one.
constexpr int kCheckpointWrites = 200;
constexpr int kCheckpointEveryMs = 2000;

std::int64_t system_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// One prepared statement, finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return rc_ == SQLITE_OK && stmt_; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() { return stmt_; }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, const std::string& v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    }
    int step() { return rc_ = sqlite3_step(stmt_); }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The first schema. Kept as it was: databases of that version are migrated from it.
constexpr const char* kSchema1 = R"sql(
CREATE TABLE entries(
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  action TEXT NOT NULL DEFAULT '',
  source_lang TEXT NOT NULL DEFAULT '',
  target_lang TEXT NOT NULL DEFAULT '',
  provider TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  app TEXT NOT NULL DEFAULT '',
  terminal INTEGER NOT NULL DEFAULT 0,
  original TEXT NOT NULL,
  result TEXT NOT NULL
);
CREATE INDEX entries_created_at ON entries(created_at);
)sql";

// Version 2: the full-text index over original and result, kept by triggers.
// Kept as it was (older databases go through it); version 3 replaces its index.
constexpr const char* kSchema2 = R"sql(
CREATE VIRTUAL TABLE entries_fts USING fts5(
  original, result, content='entries', content_rowid='id', tokenize='unicode61 remove_diacritics 2',
  prefix='2 3'
);
CREATE TRIGGER entries_ai AFTER INSERT ON entries BEGIN
  INSERT INTO entries_fts(rowid, original, result) VALUES (new.id, new.original, new.result);
END;
CREATE TRIGGER entries_ad AFTER DELETE ON entries BEGIN
  INSERT INTO entries_fts(entries_fts, rowid, original, result) VALUES ('delete', old.id, old.original, old.result);
END;
CREATE TRIGGER entries_au AFTER UPDATE ON entries BEGIN
  INSERT INTO entries_fts(entries_fts, rowid, original, result) VALUES ('delete', old.id, old.original, old.result);
  INSERT INTO entries_fts(rowid, original, result) VALUES (new.id, new.original, new.result);
END;
INSERT INTO entries_fts(entries_fts) VALUES ('rebuild');
)sql";

// Version 3: the index's rowid is minus the entry's id, so the newest match
// comes first in the order FTS5 walks its lists and a page of the newest
// stops early (newest first by a descending rowid loads each word's whole
// list). Contentless: the texts are read from entries by id; the triggers
// hand the index the old texts to delete. Filled newest first, in the
// rowid order the index appends fastest. Prefixes of 1 to 3 letters have
// lists of their own: the first letters typed into the search box would
// otherwise merge the lists of most words.
constexpr const char* kSchema3 = R"sql(
DROP TRIGGER IF EXISTS entries_ai;
DROP TRIGGER IF EXISTS entries_ad;
DROP TRIGGER IF EXISTS entries_au;
DROP TABLE IF EXISTS entries_fts;
CREATE VIRTUAL TABLE entries_fts USING fts5(
  original, result, content='', tokenize='unicode61 remove_diacritics 2', prefix='1 2 3'
);
CREATE TRIGGER entries_ai AFTER INSERT ON entries BEGIN
  INSERT INTO entries_fts(rowid, original, result) VALUES (-new.id, new.original, new.result);
END;
CREATE TRIGGER entries_ad AFTER DELETE ON entries BEGIN
  INSERT INTO entries_fts(entries_fts, rowid, original, result) VALUES ('delete', -old.id, old.original, old.result);
END;
CREATE TRIGGER entries_au AFTER UPDATE ON entries BEGIN
  INSERT INTO entries_fts(entries_fts, rowid, original, result) VALUES ('delete', -old.id, old.original, old.result);
  INSERT INTO entries_fts(rowid, original, result) VALUES (-new.id, new.original, new.result);
END;
INSERT INTO entries_fts(rowid, original, result) SELECT -id, original, result FROM entries ORDER BY id DESC;
)sql";

constexpr const char* kMigrations[] = {kSchema1, kSchema2, kSchema3};
static_assert(std::size(kMigrations) == HistoryStore::kSchemaVersion);

constexpr const char* kColumns =
    "id, original, result, action, source_lang, target_lang, provider, model, app, terminal, created_at, duration_ms";

HistoryEntry read_entry(Statement& st) {
    HistoryEntry e;
    e.id = st.integer(0);
    e.original = st.text(1);
    e.result = st.text(2);
    e.action = st.text(3);
    e.source_lang = st.text(4);
    e.target_lang = st.text(5);
    e.provider = st.text(6);
    e.model = st.text(7);
    e.app = st.text(8);
    e.terminal = st.integer(9) != 0;
    e.created_at = st.integer(10);
    e.duration_ms = st.integer(11);
    return e;
}

bool is_word_byte(unsigned char c) { return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

std::string megabytes(std::size_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

}  // namespace

std::string HistoryStore::fts_query(const std::string& text) {
    // Every word becomes a quoted string, so no character of the user's is
    // FTS5 syntax; the tokenizer splits a quoted string as it split the text.
    std::string out;
    std::size_t i = 0;
    std::string last;
    auto flush = [&](const std::string& word) {
        bool has_word = false;
        for (unsigned char c : word) has_word = has_word || is_word_byte(c);
        if (!has_word) return;
        if (!out.empty()) out += ' ';
        out += '"';
        for (char c : word) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
        last = word;
    };
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) flush(text.substr(start, i - start));
    }
    // The last word may still be being typed: a prefix.
    if (!out.empty()) out += '*';
    return out;
}

HistoryStore::HistoryStore(fs::path file, Clock clock) : file_(std::move(file)), clock_(std::move(clock)) {
    if (!clock_) clock_ = system_ms;
    checkpointer_ = std::thread([this] { checkpoint_loop(); });
}

HistoryStore::~HistoryStore() {
    {
        std::lock_guard lock(checkpoint_mutex_);
        stopping_ = true;
    }
    checkpoint_wake_.notify_all();
    checkpointer_.join();
    std::lock_guard lock(mutex_);
    // The last word: the log goes back into the file.
    if (db_) (void)exec("PRAGMA wal_checkpoint(PASSIVE)");
    close();
}

void HistoryStore::checkpoint_loop() {
    // A connection of its own: a passive checkpoint waits for no writer, and no add waits for it.
    sqlite3* db = nullptr;
    std::unique_lock lock(checkpoint_mutex_);
    while (!stopping_) {
        checkpoint_wake_.wait_for(lock, std::chrono::milliseconds(kCheckpointEveryMs),
                                  [this] { return stopping_ || pending_writes_ >= kCheckpointWrites; });
        if (stopping_) break;
        if (pending_writes_ == 0) continue;
        pending_writes_ = 0;
        lock.unlock();
        if (!db && fs::exists(file_)) {
            if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(db);
                db = nullptr;
            } else {
                sqlite3_busy_timeout(db, 100);
            }
        }
        if (db) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
    lock.unlock();
    if (db) sqlite3_close_v2(db);
}

void HistoryStore::wrote(int writes) {
    bool wake = false;
    {
        std::lock_guard lock(checkpoint_mutex_);
        pending_writes_ += writes;
        wake = pending_writes_ >= kCheckpointWrites;
    }
    if (wake) checkpoint_wake_.notify_one();
}

void HistoryStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    count_ = -1;
}

Error HistoryStore::failure(const std::string&) {
    const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
    std::string why;
    switch (code & 0xff) {
        case SQLITE_FULL: why = "the disk is full"; break;
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH: why = "the folder " + file_.parent_path().string() + " cannot be written"; break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: why = "the history file is in use by another program"; break;
        case SQLITE_IOERR: why = "the history file cannot be written (" + std::string(db_ ? sqlite3_errmsg(db_) : "") + ")"; break;
        default: why = db_ ? sqlite3_errmsg(db_) : "the history file cannot be opened"; break;
    }
    return Error{why, ErrorKind::none};
}

Result<void> HistoryStore::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        return make_error(text);
    }
    return {};
}

void HistoryStore::set_aside(const std::string& why) {
    close();
    fs::path aside = file_;
    aside += ".damaged-" + stamp();
    for (int i = 1; fs::exists(aside); ++i) {
        aside = file_;
        aside += ".damaged-" + stamp() + "-" + std::to_string(i);
    }
    std::error_code ec;
    fs::rename(file_, aside, ec);
    // The log and the shared memory of the damaged file belong to it.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path side = file_;
        side += suffix;
        fs::path side_aside = aside;
        side_aside += suffix;
        std::error_code ignored;
        if (fs::exists(side, ignored)) fs::rename(side, side_aside, ignored);
    }
    if (ec) {
        std::fprintf(stderr, "%s: the history file %s %s, and it cannot be moved aside: %s\n", identity::kProductName,
                     file_.c_str(), why.c_str(), ec.message().c_str());
        return;
    }
    set_aside_ = aside.filename().string();
    std::fprintf(stderr, "%s: the history file %s %s; it was kept as %s and a new history started\n",
                 identity::kProductName, file_.c_str(), why.c_str(), set_aside_.c_str());
}

Result<void> HistoryStore::open_file() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (ec) return make_error("the folder " + file_.parent_path().string() + " cannot be written");
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        Error e = failure("open");
        close();
        return e;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    return {};
}

Result<void> HistoryStore::migrate() {
    // Read what the file is before anything is written to it; each statement
    // is finished before the journal mode may change.
    auto integer = [this](const char* sql) -> Result<std::int64_t> {
        Statement st(db_, sql);
        if (!st.prepared() || st.step() != SQLITE_ROW) {
            const int rc = sqlite3_errcode(db_);
            if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) return make_error("is not a database", ErrorKind::other);
            return failure("read");
        }
        return st.integer(0);
    };
    auto app_id = integer("PRAGMA application_id");
    if (!app_id) return app_id.error();
    auto version_read = integer("PRAGMA user_version");
    if (!version_read) return version_read.error();
    auto tables = integer("SELECT count(*) FROM sqlite_master");
    if (!tables) return tables.error();
    const auto version = static_cast<int>(version_read.value());
    const bool empty = tables.value() == 0;
    if (static_cast<std::int32_t>(app_id.value()) != kApplicationId && !(app_id.value() == 0 && empty))
        return make_error("is not this app's history", ErrorKind::other);
    if (version > kSchemaVersion) {
        return make_error("was written by a newer version of the app (schema " + std::to_string(version) + ")",
                          ErrorKind::permission);
    }
    if (!empty) {
        Statement check(db_, "PRAGMA quick_check");
        if (!check.prepared() || check.step() != SQLITE_ROW || check.text(0) != "ok")
            return make_error("is damaged", ErrorKind::other);
    }
    if (auto wal = exec("PRAGMA journal_mode=WAL"); !wal) return failure("open");
    (void)exec("PRAGMA synchronous=NORMAL");
    // The log is copied back by the checkpoint thread, never inside an add.
    (void)exec("PRAGMA wal_autocheckpoint=0");
    if (version == kSchemaVersion) return {};

    if (auto begin = exec("BEGIN IMMEDIATE"); !begin) return failure("migrate");
    for (int v = version; v < kSchemaVersion; ++v) {
        if (auto step = exec(kMigrations[v]); !step) {
            (void)exec("ROLLBACK");
            return failure("migrate");
        }
    }
    const std::string stamp_version = "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                      "; PRAGMA application_id=" + std::to_string(kApplicationId) + ";";
    if (auto done = exec(stamp_version.c_str()); !done) {
        (void)exec("ROLLBACK");
        return failure("migrate");
    }
    if (auto commit = exec("COMMIT"); !commit) {
        (void)exec("ROLLBACK");
        return failure("migrate");
    }
    return {};
}

Result<void> HistoryStore::ready() {
    if (db_) return {};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto opened = open_file(); !opened) {
            kept_ = false;
            reason_ = opened.error().message;
            return opened.error();
        }
        auto migrated = migrate();
        // Whether entries are kept is the last write's word, not the open's.
        if (migrated) return {};
        // A file that is not ours, or is damaged, is kept aside once; a new one starts.
        if (migrated.error().kind == ErrorKind::other && attempt == 0) {
            set_aside(migrated.error().message);
            if (set_aside_.empty()) break;
            continue;
        }
        close();
        kept_ = false;
        reason_ = migrated.error().kind == ErrorKind::none ? migrated.error().message
                                                            : "the history file " + migrated.error().message;
        return make_error(reason_);
    }
    close();
    kept_ = false;
    if (reason_.empty()) reason_ = "the history file cannot be replaced";
    return make_error(reason_);
}

Result<std::int64_t> HistoryStore::add(const HistoryEntry& entry, const HistoryKeep& keep) {
    for (const auto& [text, what] : {std::pair{&entry.original, "original"}, std::pair{&entry.result, "result"}}) {
        if (text->size() > kMaxText) {
            return make_error(std::string("the ") + what + " is " + megabytes(text->size()) +
                                  "; the history keeps texts of up to 1 MB",
                              ErrorKind::too_large);
        }
    }
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    Statement st(db_,
                 "INSERT INTO entries(original, result, action, source_lang, target_lang, provider, model, app, "
                 "terminal, created_at, duration_ms) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    if (!st.prepared()) return failure("add");
    st.bind(1, entry.original);
    st.bind(2, entry.result);
    st.bind(3, entry.action);
    st.bind(4, entry.source_lang);
    st.bind(5, entry.target_lang);
    st.bind(6, entry.provider);
    st.bind(7, entry.model);
    st.bind(8, entry.app);
    st.bind(9, std::int64_t{entry.terminal ? 1 : 0});
    st.bind(10, entry.created_at ? entry.created_at : clock_());
    st.bind(11, entry.duration_ms);
    if (st.step() != SQLITE_DONE) {
        Error e = failure("add");
        kept_ = false;
        reason_ = e.message;
        // A full disk may leave the connection in a state worth starting over from.
        close();
        return e;
    }
    kept_ = true;
    reason_.clear();
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    wrote(1);
    if (count_ >= 0) ++count_;
    const std::int64_t now = clock_();
    const bool by_age = keep.days > 0 && now - last_age_prune_ >= kAgePruneEveryMs;
    if ((keep.entries > 0 && (count_ < 0 || count_ > keep.entries)) || by_age) (void)prune_locked(keep, by_age);
    return id;
}

Result<std::int64_t> HistoryStore::prune_locked(const HistoryKeep& keep, bool by_age) {
    std::int64_t removed = 0;
    if (by_age && keep.days > 0) {
        last_age_prune_ = clock_();
        Statement st(db_, "DELETE FROM entries WHERE created_at < ?");
        if (!st.prepared()) return failure("prune");
        st.bind(1, clock_() - keep.days * kDayMs);
        if (st.step() != SQLITE_DONE) return failure("prune");
        removed += sqlite3_changes(db_);
        if (removed > 0) count_ = -1;
    }
    if (keep.entries > 0) {
        if (count_ < 0) {
            Statement count(db_, "SELECT count(*) FROM entries");
            if (!count.prepared() || count.step() != SQLITE_ROW) return failure("prune");
            count_ = count.integer(0);
        }
        if (count_ > keep.entries) {
            Statement st(db_, "DELETE FROM entries WHERE id IN (SELECT id FROM entries ORDER BY id LIMIT ?)");
            if (!st.prepared()) return failure("prune");
            st.bind(1, count_ - keep.entries);
            if (st.step() != SQLITE_DONE) return failure("prune");
            const std::int64_t n = sqlite3_changes(db_);
            removed += n;
            count_ -= n;
        }
    }
    return removed;
}

Result<std::int64_t> HistoryStore::prune(const HistoryKeep& keep) {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    return prune_locked(keep, true);
}

Result<HistoryPage> HistoryStore::search(const std::string& query, int limit, int offset) {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    HistoryPage page;
    limit = std::clamp(limit, 1, 500);
    offset = std::max(offset, 0);
    const std::string match = fts_query(query);
    const bool all = match.empty();
    bool blank = true;
    for (unsigned char c : query) blank = blank && std::isspace(c);
    // Only punctuation: nothing a word index can find.
    if (all && !blank) return page;
    if (all) {
        Statement count(db_, "SELECT count(*) FROM entries");
        if (!count.prepared() || count.step() != SQLITE_ROW) return failure("search");
        page.total = count.integer(0);
        Statement st(db_, (std::string("SELECT ") + kColumns + " FROM entries ORDER BY id DESC LIMIT ? OFFSET ?").c_str());
        if (!st.prepared()) return failure("search");
        st.bind(1, std::int64_t{limit});
        st.bind(2, std::int64_t{offset});
        while (st.step() == SQLITE_ROW) page.entries.push_back(read_entry(st));
        if (st.rc() != SQLITE_DONE) return failure("search");
        return page;
    }
    // One walk of the index gives the page and the count (up to a bound: counting every
    // match of a frequent word costs more than the page). Its rowid is -id, so its own
    // order is newest first and the walk stops at the bound or the page's end; a prefix
    // beyond the prefix indexes merges its words' lists once, not twice.
    std::vector<std::int64_t> ids;
    std::int64_t matches = 0;
    {
        Statement hits(db_, "SELECT -rowid FROM entries_fts WHERE entries_fts MATCH ? ORDER BY rowid LIMIT ?");
        if (!hits.prepared()) return failure("search");
        hits.bind(1, match);
        hits.bind(2, std::max<std::int64_t>(kCountBound, std::int64_t{offset} + limit));
        while (hits.step() == SQLITE_ROW) {
            if (matches >= offset && matches < std::int64_t{offset} + limit) ids.push_back(hits.integer(0));
            ++matches;
        }
        if (hits.rc() != SQLITE_DONE)
            return make_error(std::string("The search could not be run: ") + sqlite3_errmsg(db_));
    }
    page.total = std::min(matches, kCountBound);
    Statement st(db_, (std::string("SELECT ") + kColumns + " FROM entries WHERE id = ?").c_str());
    if (!st.prepared()) return failure("search");
    for (const std::int64_t id : ids) {
        st.bind(1, id);
        if (st.step() == SQLITE_ROW) page.entries.push_back(read_entry(st));
        if (st.rc() != SQLITE_ROW && st.rc() != SQLITE_DONE) return failure("search");
        sqlite3_reset(st.get());
    }
    return page;
}

Result<HistoryEntry> HistoryStore::get(std::int64_t id) {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    Statement st(db_, (std::string("SELECT ") + kColumns + " FROM entries WHERE id = ?").c_str());
    if (!st.prepared()) return failure("read");
    st.bind(1, id);
    if (st.step() != SQLITE_ROW) return make_error("No history entry " + std::to_string(id));
    return read_entry(st);
}

Result<void> HistoryStore::remove(std::int64_t id) {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    Statement st(db_, "DELETE FROM entries WHERE id = ?");
    if (!st.prepared()) return failure("delete");
    st.bind(1, id);
    if (st.step() != SQLITE_DONE) return failure("delete");
    if (count_ >= 0) count_ -= sqlite3_changes(db_);
    wrote(1);
    return {};
}

Result<void> HistoryStore::clear() {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    // Emptying the index whole is far quicker than one delete per entry.
    if (auto begin = exec("BEGIN IMMEDIATE"); !begin) return failure("clear");
    // The delete trigger goes for the time of the delete and comes back as the schema made it.
    std::string trigger_sql;
    {
        Statement trigger(db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'entries_ad'");
        if (trigger.prepared() && trigger.step() == SQLITE_ROW) trigger_sql = trigger.text(0);
    }
    if (trigger_sql.empty()) {
        Error e = failure("clear");
        (void)exec("ROLLBACK");
        return e;
    }
    const std::string empty_all =
        "DROP TRIGGER entries_ad; DELETE FROM entries; INSERT INTO entries_fts(entries_fts) VALUES ('delete-all'); " +
        trigger_sql + ";";
    auto done = exec(empty_all.c_str());
    if (!done || !exec("COMMIT").ok()) {
        (void)exec("ROLLBACK");
        return failure("clear");
    }
    count_ = 0;
    // The texts leave the file too, not only the index.
    (void)exec("PRAGMA wal_checkpoint(TRUNCATE)");
    (void)exec("VACUUM");
    return {};
}

Result<std::int64_t> HistoryStore::export_json(const fs::path& target) {
    std::lock_guard lock(mutex_);
    if (auto ok = ready(); !ok) return ok.error();
    fs::path temporary = target;
    temporary += ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return make_error("Cannot write " + target.string());
    Statement st(db_, (std::string("SELECT ") + kColumns + " FROM entries ORDER BY id").c_str());
    if (!st.prepared()) return failure("export");
    std::int64_t count = 0;
    out << "[";
    while (st.step() == SQLITE_ROW) {
        const HistoryEntry e = read_entry(st);
        const Json j = {{"id", e.id},
                        {"createdAt", e.created_at},
                        {"action", e.action},
                        {"original", e.original},
                        {"result", e.result},
                        {"sourceLang", e.source_lang},
                        {"targetLang", e.target_lang},
                        {"provider", e.provider},
                        {"model", e.model},
                        {"app", e.app},
                        {"terminal", e.terminal},
                        {"durationMs", e.duration_ms}};
        out << (count++ ? ",\n" : "\n") << j.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out << "\n]\n";
    out.close();
    std::error_code ec;
    if (st.rc() != SQLITE_DONE || !out) {
        fs::remove(temporary, ec);
        return make_error("Cannot write " + target.string());
    }
    fs::rename(temporary, target, ec);
    if (ec) return make_error("Cannot write " + target.string() + ": " + ec.message());
    return count;
}

HistoryStatus HistoryStore::status() {
    std::lock_guard lock(mutex_);
    (void)ready();
    HistoryStatus s{file_.string(), kept_, reason_, set_aside_};
    set_aside_.clear();
    return s;
}

}  // namespace quillbox
