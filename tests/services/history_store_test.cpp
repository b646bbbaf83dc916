// The history's database for real, in a temporary folder: migrations from the
// first schema, damaged and foreign files, a full disk and a folder that
// cannot be written, two stores on one file, the size cap and the search.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "services/history_routes.h"
#include "services/history_store.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

HistoryEntry entry(std::string original, std::string result, std::int64_t at = 0) {
    HistoryEntry e;
    e.original = std::move(original);
    e.result = std::move(result);
    e.action = "Translate & Replace";
    e.source_lang = "de";
    e.target_lang = "en";
    e.provider = "openai";
    e.model = "gpt-4o-mini";
    e.app = "gedit";
    e.created_at = at;
    e.duration_ms = 850;
    return e;
}

std::vector<std::string> originals(const HistoryPage& page) {
    std::vector<std::string> out;
    for (const auto& e : page.entries) out.push_back(e.original);
    return out;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HistoryStoreTest : public ::testing::Test {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-history-XXXXXX";
        root_ = mkdtemp(tmpl);
        file_ = root_ / "com.lumotranslate.app" / "history.db";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A database as an older version (or another program) left it.
    void write_raw(const std::string& sql) {
        fs::create_directories(file_.parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_close(db);
    }

    fs::path root_, file_;
};

TEST_F(HistoryStoreTest, KeepsEntriesNewestFirstInAWriteAheadLoggedDatabaseOfTheCurrentSchema) {
    {
        HistoryStore store(file_);
        HistoryEntry first = entry("Guten Morgen", "Good morning", 1000);
        first.terminal = true;
        ASSERT_TRUE(store.add(first, {}).ok());
        ASSERT_TRUE(store.add(entry("Danke", "Thanks", 2000), {}).ok());
        EXPECT_TRUE(store.status().kept);
    }
    HistoryStore again(file_);
    auto page = again.search("", 10, 0);
    ASSERT_TRUE(page.ok()) << page.error().message;
    EXPECT_EQ(page.value().total, 2);
    EXPECT_EQ(originals(page.value()), (std::vector<std::string>{"Danke", "Guten Morgen"}));
    const HistoryEntry& kept = page.value().entries[1];
    EXPECT_EQ(kept.result, "Good morning");
    EXPECT_EQ(kept.app, "gedit");
    EXPECT_EQ(kept.model, "gpt-4o-mini");
    EXPECT_TRUE(kept.terminal);
    EXPECT_EQ(kept.created_at, 1000);
    EXPECT_EQ(kept.duration_ms, 850);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    auto pragma = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_step(st);
        std::string v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return v;
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(pragma("PRAGMA user_version"), std::to_string(HistoryStore::kSchemaVersion));
    EXPECT_EQ(pragma("PRAGMA application_id"), std::to_string(HistoryStore::kApplicationId));
    sqlite3_close(db);
}

// The first schema, exactly as version 1 wrote it, with its entries: they are
// found by the full-text search once migrated.
TEST_F(HistoryStoreTest, MigratesTheFirstSchemaAndIndexesWhatItHeld) {
    write_raw(R"sql(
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
INSERT INTO entries(created_at, original, result) VALUES (1, 'Der Hund schläft', 'The dog sleeps');
INSERT INTO entries(created_at, original, result) VALUES (2, 'Die Katze', 'The cat');
PRAGMA user_version=1;
PRAGMA application_id=1363298377;
)sql");
    HistoryStore store(file_);
    auto dog = store.search("dog", 10, 0);
    ASSERT_TRUE(dog.ok()) << dog.error().message;
    EXPECT_EQ(originals(dog.value()), (std::vector<std::string>{"Der Hund schläft"}));
    EXPECT_EQ(store.search("", 10, 0).value().total, 2);
    ASSERT_TRUE(store.add(entry("Der Vogel", "The bird"), {}).ok());
    EXPECT_EQ(originals(store.search("the", 10, 0).value()),
              (std::vector<std::string>{"Der Vogel", "Die Katze", "Der Hund schläft"}));
    EXPECT_EQ(store.status().set_aside, "");
}

// The second schema, exactly as version 2 wrote it (its index's rowid the
// entry's id): once migrated, every entry is found newest first, and a
// delete, an add and a clear keep the new index whole.
TEST_F(HistoryStoreTest, MigratesTheSecondSchemaAndFindsEveryEntryNewestFirst) {
    std::string sql = R"sql(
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
PRAGMA journal_mode=WAL;
PRAGMA user_version=2;
PRAGMA application_id=1363298377;
)sql";
    // 120 entries: "hund" in every one, "katze" in every third, "schläft" in
    // the originals of ids 1-10; more than one page of each.
    for (int id = 1; id <= 120; ++id) {
        sql += "INSERT INTO entries(created_at, original, result) VALUES (" + std::to_string(id) + ", 'Hund " +
               std::to_string(id) + (id % 3 == 0 ? " Katze" : "") + (id <= 10 ? " schläft" : "") + "', 'dog');\n";
    }
    write_raw(sql);

    HistoryStore store(file_);
    auto ids = [](const HistoryPage& page) {
        std::vector<std::int64_t> out;
        for (const auto& e : page.entries) out.push_back(e.id);
        return out;
    };
    auto newest = [](std::int64_t from, std::int64_t step, int n) {
        std::vector<std::int64_t> out;
        for (int i = 0; i < n; ++i) out.push_back(from - i * step);
        return out;
    };
    struct Case {
        const char* query;
        int offset;
        std::vector<std::int64_t> found;
        std::int64_t total;
    };
    const Case cases[] = {
        {"hund", 0, newest(120, 1, 50), 120},
        {"hund", 100, newest(20, 1, 20), 120},
        {"hun", 50, newest(70, 1, 50), 120},     // a prefix in the prefix index
        {"katz", 0, newest(120, 3, 40), 40},     // a prefix beyond it
        {"katze hund", 10, newest(90, 3, 30), 40},
        {"schlaft", 0, newest(10, 1, 10), 10},
        {"", 0, newest(120, 1, 50), 120},
    };
    for (const auto& c : cases) {
        auto page = store.search(c.query, 50, c.offset);
        ASSERT_TRUE(page.ok()) << c.query << ": " << page.error().message;
        EXPECT_EQ(ids(page.value()), c.found) << c.query << " from " << c.offset;
        EXPECT_EQ(page.value().total, c.total) << c.query;
    }
    EXPECT_EQ(store.get(7).value().original, "Hund 7 schläft");

    ASSERT_TRUE(store.remove(9).ok());
    const HistoryPage asleep = store.search("schläft", 50, 0).value();
    EXPECT_EQ(ids(asleep), (std::vector<std::int64_t>{10, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(asleep.total, 9);  // counted by the index: the deleted entry left it too
    const std::int64_t added = store.add(entry("Hund und Katze", "dog and cat"), {}).value();
    EXPECT_EQ(added, 121);
    EXPECT_EQ(ids(store.search("katze", 2, 0).value()), (std::vector<std::int64_t>{121, 120}));
    EXPECT_EQ(store.status().set_aside, "");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO entries_fts(entries_fts) VALUES ('integrity-check')", nullptr, nullptr, &error),
              SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);

    ASSERT_TRUE(store.clear().ok());
    EXPECT_EQ(store.search("hund", 50, 0).value().total, 0);
    const std::int64_t after_clear = store.add(entry("Hund", "dog"), {}).value();
    EXPECT_EQ(store.search("hund", 50, 0).value().total, 1);
    ASSERT_TRUE(store.remove(after_clear).ok());  // the delete trigger made again by clear
    EXPECT_EQ(store.search("hund", 50, 0).value().total, 0);
}

// Not a database, a damaged one, another program's: each is kept aside under
// a new name (said on the console and, once, in the status) and a new history starts.
TEST_F(HistoryStoreTest, ADamagedOrForeignFileIsKeptAsideAndANewHistoryStarts) {
    struct Case {
        const char* what;
        std::function<void(HistoryStoreTest&)> make;
    };
    const Case cases[] = {
        {"text", [](HistoryStoreTest& t) {
             fs::create_directories(t.file_.parent_path());
             std::ofstream(t.file_) << "this is not a database at all, just some text that is long enough";
         }},
        {"foreign", [](HistoryStoreTest& t) { t.write_raw("CREATE TABLE photos(id INTEGER, path TEXT);"); }},
        {"damaged", [](HistoryStoreTest& t) {
             {
                 HistoryStore store(t.file_);
                 for (int i = 0; i < 200; ++i) ASSERT_TRUE(store.add(entry("Text " + std::to_string(i), "x"), {}).ok());
             }
             // Pages in the middle overwritten: the header is fine, the tree is not.
             std::fstream f(t.file_, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 * 2);
             const std::string junk(4096 * 3, '\x5a');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file_.parent_path());
        c.make(*this);
        HistoryStore store(file_);
        ::testing::internal::CaptureStderr();
        auto added = store.add(entry("Neu", "New"), {});
        const std::string console = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(added.ok()) << added.error().message;
        const HistoryStatus status = store.status();
        EXPECT_TRUE(status.kept);
        ASSERT_EQ(status.set_aside.rfind("history.db.damaged-", 0), 0u) << status.set_aside;
        EXPECT_NE(console.find("it was kept as " + status.set_aside + " and a new history started"), std::string::npos)
            << console;
        EXPECT_TRUE(fs::exists(file_.parent_path() / status.set_aside));
        EXPECT_EQ(store.status().set_aside, "");  // said once
        EXPECT_EQ(originals(store.search("", 10, 0).value()), (std::vector<std::string>{"Neu"}));
    }
}

// A folder that cannot be made (a file stands where it should be): the store
// says so and refuses entries; nothing throws and nothing waits.
TEST_F(HistoryStoreTest, AFolderThatCannotBeWrittenIsSaidAndEntriesAreRefused) {
    fs::create_directories(root_);
    std::ofstream(file_.parent_path()) << "a file where the folder should be";
    HistoryStore store(file_);
    auto added = store.add(entry("a", "b"), {});
    ASSERT_FALSE(added.ok());
    const HistoryStatus status = store.status();
    EXPECT_FALSE(status.kept);
    EXPECT_EQ(status.reason, "the folder " + file_.parent_path().string() + " cannot be written");
    EXPECT_FALSE(store.search("a", 10, 0).ok());
}

// A disk that fills up: the add fails with a reason, the status says the
// history is not kept, and once there is room again entries are kept again.
TEST_F(HistoryStoreTest, AFullDiskIsSaidAndTheHistoryRecoversWhenThereIsRoomAgain) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    // A real full disk where this process may mount a small tmpfs; else a file size limit.
    const bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0;
    struct Unmount {
        fs::path at;
        bool on;
        ~Unmount() {
            if (on) umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{small, mounted};
    const fs::path file = small / "history.db";
    // Room that the test gives back once the disk is full.
    const fs::path ballast = small / "ballast";
    if (mounted) std::ofstream(ballast) << std::string(128 * 1024, 'b');
    auto store_holder = std::make_unique<HistoryStore>(file);
    HistoryStore& store = *store_holder;
    ASSERT_TRUE(store.add(entry("first", "erste"), {}).ok());

    struct rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    if (!mounted) {
        struct rlimit limited = old_limit;
        limited.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    Result<std::int64_t> added = std::int64_t{0};
    for (int i = 0; i < 200 && added.ok(); ++i) added = store.add(entry(std::string(4000, 'a' + i % 26), "r"), {});
    const HistoryStatus full = store.status();
    if (!mounted) setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(added.ok());
    EXPECT_FALSE(full.kept);
    if (mounted) EXPECT_EQ(full.reason, "the disk is full");
    else EXPECT_FALSE(full.reason.empty());

    // Room again: new entries are kept, and the earlier ones are still there.
    if (mounted) fs::remove(ballast);
    EXPECT_TRUE(store.add(entry("after", "danach"), {}).ok());
    EXPECT_EQ(store.search("first", 10, 0).value().total, 1);
    EXPECT_TRUE(store.status().kept);
    EXPECT_EQ(store.search("after", 10, 0).value().total, 1);
    store_holder.reset();  // closed before its disk goes
}

// Two stores on one file (a second instance that slipped through, a tool):
// SQLite's locking keeps every entry and the file sound.
TEST_F(HistoryStoreTest, TwoStoresOnOneFileLoseNothingAndCorruptNothing) {
    HistoryStore a(file_);
    HistoryStore b(file_);
    ASSERT_TRUE(a.add(entry("start", "start"), {}).ok());
    auto writer = [](HistoryStore& store, const char* who) {
        for (int i = 0; i < 150; ++i) ASSERT_TRUE(store.add(entry(std::string(who) + " " + std::to_string(i), "x"), {}).ok());
    };
    std::thread ta(writer, std::ref(a), "alpha");
    std::thread tb(writer, std::ref(b), "beta");
    ta.join();
    tb.join();
    EXPECT_EQ(a.search("", 1, 0).value().total, 301);
    EXPECT_EQ(b.search("alpha", 1, 0).value().total, 150);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The cap: 1 MB of text is kept whole; a 10 MB original is refused, saying the cap.
TEST_F(HistoryStoreTest, TextsUpToTheCapAreKeptWholeAndLargerOnesRefusedWithTheCap) {
    HistoryStore store(file_);
    const std::string at_cap(HistoryStore::kMaxText, 'w');
    auto kept = store.add(entry(at_cap, "short"), {});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(store.get(kept.value()).value().original.size(), HistoryStore::kMaxText);

    auto refused = store.add(entry(std::string(10 * 1024 * 1024, 'x'), "short"), {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::too_large);
    EXPECT_EQ(refused.error().message, "the original is 10.0 MB; the history keeps texts of up to 1 MB");
    EXPECT_TRUE(store.status().kept);  // one entry too large says nothing about the history
}

// What people type into a search box, FTS5 syntax included: each either
// finds what holds its words or nothing, and none is an error.
TEST_F(HistoryStoreTest, SearchTakesAnyTextAndFindsTheEntriesWithItsWords) {
    HistoryStore store(file_);
    const char* texts[][2] = {
        {"Der Hund schläft", "The dog sleeps"},
        {"C++ und \"Anführungszeichen\"", "C++ and quotes"},
        {"NEAR the end: AND/OR NOT", "near the end"},
        {"Café crème", "coffee with cream"},
        {"Prüfung morgen", "exam tomorrow"},
    };
    for (auto& t : texts) ASSERT_TRUE(store.add(entry(t[0], t[1]), {}).ok());

    struct Case {
        const char* query;
        std::vector<std::string> found;  // originals, newest first
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"dog", {"Der Hund schläft"}},
        {"DOG sleeps", {"Der Hund schläft"}},
        {"sle", {"Der Hund schläft"}},                             // the last word as a prefix
        {"schlaft", {"Der Hund schläft"}},                          // diacritics folded
        {"cafe", {"Café crème"}},
        {"c++ und", {"C++ und \"Anführungszeichen\""}},
        {"c++", {"Café crème", "C++ und \"Anführungszeichen\""}},  // "c" as a prefix
        {"\"Anführungszeichen", {"C++ und \"Anführungszeichen\""}},
        {"NEAR(", {"NEAR the end: AND/OR NOT"}},
        {"AND", {"NEAR the end: AND/OR NOT", "C++ und \"Anführungszeichen\""}},  // "C++ and quotes"
        {"end: NOT", {"NEAR the end: AND/OR NOT"}},
        {"*", none},
        {"\"", none},
        {"( ) : ^ -", none},
        {"dog -cat", none},
        {"original:dog", none},
        {"zebra", none},
        {"   ", {"Prüfung morgen", "Café crème", "NEAR the end: AND/OR NOT", "C++ und \"Anführungszeichen\"",
                 "Der Hund schläft"}},
    };
    for (const auto& c : cases) {
        auto page = store.search(c.query, 10, 0);
        ASSERT_TRUE(page.ok()) << c.query << ": " << page.error().message;
        EXPECT_EQ(originals(page.value()), c.found) << c.query;
        EXPECT_EQ(page.value().total, static_cast<std::int64_t>(c.found.size())) << c.query;
    }
}

TEST_F(HistoryStoreTest, DeletesOneClearsAllAndKeepsWithinItsLimits) {
    std::int64_t now = 100 * 86400000LL;
    HistoryStore store(file_, [&] { return now; });
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(store.add(entry("e" + std::to_string(i), "r"), {}).value());
    ASSERT_TRUE(store.remove(ids[2]).ok());
    EXPECT_EQ(originals(store.search("", 10, 0).value()), (std::vector<std::string>{"e5", "e4", "e3", "e1", "e0"}));

    // At most 3 entries: the oldest go at the next add.
    ASSERT_TRUE(store.add(entry("e6", "r"), {3, 0}).ok());
    EXPECT_EQ(originals(store.search("", 10, 0).value()), (std::vector<std::string>{"e6", "e5", "e4"}));
    // At most 10 days: older entries go when the limit is applied.
    ASSERT_TRUE(store.add(entry("old", "r", now - 11 * 86400000LL), {}).ok());
    EXPECT_EQ(store.prune({0, 10}).value(), 1);
    EXPECT_EQ(store.search("old", 10, 0).value().total, 0);

    ASSERT_TRUE(store.clear().ok());
    EXPECT_EQ(store.search("", 10, 0).value().total, 0);
    EXPECT_EQ(store.search("e6", 10, 0).value().total, 0);
    ASSERT_TRUE(store.add(entry("after clear", "r"), {}).ok());
    EXPECT_EQ(store.search("clear", 10, 0).value().total, 1);
}

TEST_F(HistoryStoreTest, ExportsEveryEntryAsJson) {
    HistoryStore store(file_);
    ASSERT_TRUE(store.add(entry("Zeile \"eins\"\nzwei", "Line \"one\"\ntwo", 5), {}).ok());
    ASSERT_TRUE(store.add(entry("drei", "three", 6), {}).ok());
    const fs::path target = root_ / "export.json";
    auto count = store.export_json(target);
    ASSERT_TRUE(count.ok()) << count.error().message;
    EXPECT_EQ(count.value(), 2);
    std::ifstream in(target);
    const Json doc = Json::parse(in);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[0]["original"], "Zeile \"eins\"\nzwei");
    EXPECT_EQ(doc[0]["result"], "Line \"one\"\ntwo");
    EXPECT_EQ(doc[1]["createdAt"], 6);
    EXPECT_EQ(doc[1]["action"], "Translate & Replace");
}

TEST(HistoryRoutes, AnEntryFromAPageIsReadMemberByMember) {
    auto e = history_entry_from(Json{{"original", "a"}, {"result", "b"}, {"action", "Explain"}, {"terminal", true},
                                     {"createdAt", 12}, {"durationMs", 3}});
    ASSERT_TRUE(e.ok()) << e.error().message;
    EXPECT_EQ(e.value().action, "Explain");
    EXPECT_TRUE(e.value().terminal);
    EXPECT_EQ(history_entry_json(e.value())["createdAt"], 12);
    EXPECT_FALSE(history_entry_from(Json{{"result", "b"}}).ok());
    EXPECT_FALSE(history_entry_from(Json{{"original", "a"}, {"result", "b"}, {"createdAt", -1}}).ok());
    EXPECT_FALSE(history_entry_from(Json{{"original", 1}, {"result", "b"}}).ok());
}

}  // namespace
}  // namespace quillbox::test
