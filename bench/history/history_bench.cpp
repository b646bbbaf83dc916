// What the history costs with 100,000 entries in it: the time of one add (as
// the flow's host route spends it, the limit of entries applied) and of a
// search, over a database in a temporary folder on the disk the app uses.
//
//   build/bench/history/history-bench [ENTRIES] [FOLDER]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/history_store.h"

namespace fs = std::filesystem;
using quillbox::HistoryEntry;
using quillbox::HistoryKeep;
using quillbox::HistoryStore;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Texts like people's: words of a 20,000-word vocabulary with a Zipf-like spread.
class Texts {
public:
    explicit Texts(unsigned seed) : rng_(seed) {
        const char* syllables[] = {"ka", "lo", "mi", "ser", "tan", "vo", "ré", "zu", "pel", "dro", "ün", "gar", "fi", "nos", "bel", "ty"};
        std::uniform_int_distribution<int> pick(0, 15), len(1, 4);
        for (int i = 0; i < 20000; ++i) {
            std::string w;
            for (int n = len(rng_); n > 0; --n) w += syllables[pick(rng_)];
            words_.push_back(w + std::to_string(i % 7));
        }
    }
    std::string sentence(int min_words, int max_words) {
        std::uniform_int_distribution<int> count(min_words, max_words);
        std::uniform_real_distribution<double> u(0, 1);
        std::string out;
        for (int n = count(rng_); n > 0; --n) {
            // Frequent words come often, rare ones seldom.
            const auto rank = static_cast<std::size_t>(std::pow(u(rng_), 3.0) * static_cast<double>(words_.size() - 1));
            if (!out.empty()) out += ' ';
            out += words_[rank];
        }
        return out + ".";
    }
    const std::string& word(std::size_t rank) const { return words_[rank]; }

private:
    std::mt19937 rng_;
    std::vector<std::string> words_;
};

HistoryEntry make_entry(Texts& texts) {
    HistoryEntry e;
    e.original = texts.sentence(10, 80);
    e.result = texts.sentence(10, 80);
    e.action = "Translate & Replace";
    e.source_lang = "de";
    e.target_lang = "en";
    e.provider = "openai";
    e.model = "gpt-4o-mini";
    e.app = "gedit";
    e.duration_ms = 900;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const long entries = argc > 1 ? std::atol(argv[1]) : 100000;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    const fs::path folder = root / ("qb-history-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    Texts texts(42);
    double fill_ms = 0;
    {
        // The store makes the schema; the entries go in through one transaction of its own (the triggers index them).
        HistoryStore store(folder / "history.db");
        if (!store.add(make_entry(texts), {}).ok()) return 1;
    }
    {
        const auto start = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open((folder / "history.db").c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO entries(original, result, action, source_lang, target_lang, provider, model, app, "
                           "created_at, duration_ms) VALUES (?,?,'Translate & Replace','de','en','openai','gpt-4o-mini','gedit',?,900)",
                           -1, &st, nullptr);
        for (long i = 1; i < entries; ++i) {
            const HistoryEntry e = make_entry(texts);
            sqlite3_bind_text(st, 1, e.original.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, e.result.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 3, 1700000000000LL + i * 1000);
            if (sqlite3_step(st) != SQLITE_DONE) {
                std::fprintf(stderr, "fill failed at %ld: %s\n", i, sqlite3_errmsg(db));
                return 1;
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        fill_ms = ms_since(start);
    }
    // A fresh process's view: the database opened again, then timed.
    HistoryStore store(folder / "history.db");
    (void)store.search("", 1, 0);
    std::printf("History bench: %ld entries (filled in one transaction in %.1f s), %s\n", entries, fill_ms / 1000,
                folder.c_str());
    std::printf("database: %.1f MB\n\n", static_cast<double>(fs::file_size(folder / "history.db")) / 1e6);

    // Adds as a flow makes them, the limit of entries in force (each add then removes one).
    const HistoryKeep keep{entries, 0};
    std::vector<double> adds;
    for (int i = 0; i < 2000; ++i) {
        const HistoryEntry e = make_entry(texts);
        const auto start = Clock::now();
        if (!store.add(e, keep).ok()) return 1;
        adds.push_back(ms_since(start));
    }
    std::printf("%-34s %8s %8s %8s %8s\n", "", "p50 ms", "p95 ms", "p99 ms", "max ms");
    std::printf("%-34s %8.3f %8.3f %8.3f %8.3f   (target p95 <= 2 ms)\n", "add (2000, limit applied)",
                percentile(adds, 0.5), percentile(adds, 0.95), percentile(adds, 0.99), percentile(adds, 1.0));

    struct Query {
        const char* label;
        std::string text;
    };
    const Query queries[] = {
        {"newest 50 (no query)", ""},
        {"a frequent word", texts.word(0)},
        {"a middling word", texts.word(2000)},
        {"a rare word", texts.word(19000)},
        {"two words", texts.word(3) + " " + texts.word(40)},
        {"a prefix of 1 letter", texts.word(0).substr(0, 1)},
        {"a prefix of 3 letters", texts.word(500).substr(0, 3)},
        {"a prefix of 5 letters", texts.word(500).substr(0, 5)},
        {"FTS syntax: \"NEAR( * -x OR", "\"NEAR( * -x OR"},
        {"no match", "zzzqqq"},
    };
    for (const auto& q : queries) {
        std::vector<double> times;
        std::int64_t total = 0;
        for (int i = 0; i < 30; ++i) {
            const auto start = Clock::now();
            auto page = store.search(q.text, 50, 0);
            times.push_back(ms_since(start));
            if (!page.ok()) {
                std::fprintf(stderr, "search %s failed: %s\n", q.label, page.error().message.c_str());
                return 1;
            }
            total = page.value().total;
        }
        char label[64];
        std::snprintf(label, sizeof label, "search: %s", q.label);
        std::printf("%-34s %8.3f %8.3f %8.3f %8.3f   (%lld match; target <= 50 ms)\n", label, percentile(times, 0.5),
                    percentile(times, 0.95), percentile(times, 0.99), percentile(times, 1.0), static_cast<long long>(total));
    }
    fs::remove_all(folder);
    return 0;
}
