#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "services/clipboard_keeper.h"

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;
using Clock = ClipboardKeeper::Clock;
using Step = ClipboardKeeper::Step;

// A clipboard in memory: what it holds, formats whose owner refuses or never
// answers, what the keeper offered back, and the fetches of the text written last.
class FakeSelectionStore final : public SelectionStore {
public:
    Result<std::vector<std::string>> formats(std::chrono::milliseconds bound) override {
        std::lock_guard guard(lock);
        if (targets_hang) return late(bound);
        std::vector<std::string> names;
        for (const auto& f : held) names.push_back(f.name);
        return names;
    }
    Result<SavedFormat> read(const std::string& name, std::chrono::milliseconds bound) override {
        std::lock_guard guard(lock);
        ++reads;
        if (hangs.count(name)) return late(bound);
        if (refused.count(name)) return make_error("refused");
        for (const auto& f : held)
            if (f.name == name) return f;
        return make_error("gone");
    }
    void offer(std::vector<SavedFormat> formats) override {
        std::lock_guard guard(lock);
        held = formats;
        offered.push_back(std::move(formats));
    }
    std::uint64_t fetches() override { return fetch_count; }
    Clock::time_point last_fetch() override { return Clock::time_point(Clock::duration(last.load())); }

    // What this app writes, and another application fetching it.
    void write(const std::string& text) {
        std::lock_guard guard(lock);
        held = {{"UTF8_STRING", "UTF8_STRING", 8, text}};
        fetch_count = 0;
    }
    void fetch() {
        last = Clock::now().time_since_epoch().count();
        ++fetch_count;
    }
    std::vector<std::string> held_names() {
        std::lock_guard guard(lock);
        std::vector<std::string> names;
        for (const auto& f : held) names.push_back(f.name);
        return names;
    }

    std::mutex lock;
    std::vector<SavedFormat> held;
    std::set<std::string> refused, hangs;
    bool targets_hang = false;
    int reads = 0;
    std::vector<std::vector<SavedFormat>> offered;
    std::atomic<std::uint64_t> fetch_count{0};
    std::atomic<Clock::rep> last{0};

private:
    static Error late(std::chrono::milliseconds bound) {
        std::this_thread::sleep_for(bound);
        return make_error("late", ErrorKind::timeout);
    }
};

template <class T, class Start>
Result<T> answer_of(Start start) {
    std::promise<Result<T>> p;
    auto f = p.get_future();
    start([&p](Result<T> r) { p.set_value(std::move(r)); });
    if (f.wait_for(5s) != std::future_status::ready) return make_error("no answer");
    return f.get();
}

class ClipboardKeeperTest : public ::testing::Test {
protected:
    Result<ClipboardSaveReport> save() { return answer_of<ClipboardSaveReport>([&](auto done) { keeper.save(done); }); }
    Result<bool> restore() { return answer_of<bool>([&](auto done) { keeper.restore(done); }); }
    Result<bool> restore_now() { return answer_of<bool>([&](auto done) { keeper.restore_now(done); }); }

    std::shared_ptr<FakeSelectionStore> store = std::make_shared<FakeSelectionStore>();
    ClipboardKeeper keeper{store, {400ms, 300ms, 50ms, 100ms}};
};

// The decision alone, at given moments: fetched and quiet, fetched again and
// again until the bound, never fetched.
TEST(ClipboardKeeperStep, DecidesFromTheFetchesAndTheBounds) {
    const ClipboardKeeper::Bounds b{2000ms, 1000ms, 100ms, 250ms};
    const Clock::time_point t0{};
    struct Case {
        const char* name;
        std::uint64_t fetches;
        std::chrono::milliseconds last_fetch, now;
        Step step;
    } cases[] = {
        {"nothing fetched yet", 0, 0ms, 500ms, Step::wait},
        {"never fetched within the bound", 0, 0ms, 1000ms, Step::keep},
        {"fetched, not quiet yet", 1, 450ms, 500ms, Step::wait},
        {"fetched and quiet", 1, 400ms, 500ms, Step::put_back},
        {"fetched again and again until the bound", 7, 995ms, 1000ms, Step::put_back},
        {"fetched only before the wait began: the target may not have read it yet", 1, -50ms, 500ms, Step::wait},
        {"fetched only before the wait began, until the bound", 1, -50ms, 1000ms, Step::put_back},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipboardKeeper::restore_step(b, c.fetches, t0 + c.last_fetch, t0, t0 + c.now), c.step) << c.name;
}

TEST(ClipboardKeeperFormats, DescriptiveFormatsAreNotKept) {
    for (const char* name : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "LENGTH", ""})
        EXPECT_FALSE(ClipboardKeeper::worth_saving(name)) << name;
    for (const char* name : {"image/png", "text/html", "UTF8_STRING", "text/uri-list"})
        EXPECT_TRUE(ClipboardKeeper::worth_saving(name)) << name;
}

// After the paste: when the target fetched the text, how often, or never.
TEST_F(ClipboardKeeperTest, RestoreAfterThePasteDependsOnTheFetches) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> fetches_at;
        bool restored;
    } cases[] = {
        {"fetched once", {20ms}, true},
        {"never fetched: the translation stays", {}, false},
        {"a watcher fetching all the time: the bound ends the wait", {0ms, 30ms, 60ms, 90ms, 120ms, 150ms, 180ms, 210ms, 240ms, 270ms, 300ms, 330ms}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->held = {{"image/png", "image/png", 8, "PNG"}, {"TARGETS", "ATOM", 32, "x"}, {"text/html", "text/html", 8, "<b>"}};
        store->offered.clear();
        ASSERT_TRUE(save().ok());
        store->write("the translation");
        std::thread target([&] {
            auto start = Clock::now();
            for (auto at : c.fetches_at) {
                std::this_thread::sleep_until(start + at);
                store->fetch();
            }
        });
        auto r = restore();
        target.join();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value(), c.restored);
        const std::vector<std::string> back{"image/png", "text/html"}, translation{"UTF8_STRING"};
        EXPECT_EQ(store->held_names(), c.restored ? back : translation);
        EXPECT_FALSE(restore().value()) << "a snapshot is put back once at most";
    }
}

// Each format that cannot be kept is left out and named; the rest comes back.
TEST_F(ClipboardKeeperTest, SaveKeepsWhatTheOwnerGivesWithinLimits) {
    const SavedFormat text{"UTF8_STRING", "UTF8_STRING", 8, "the user's text"};
    const SavedFormat png{"image/png", "image/png", 8, "PNG"};
    const SavedFormat huge{"image/bmp", "image/bmp", 8, std::string(ClipboardKeeper::kMaxBytes, 'x')};
    std::vector<SavedFormat> many;
    for (int i = 0; i < 26; ++i) many.push_back({"f" + std::to_string(i), "t", 8, "data"});
    struct Case {
        const char* name;
        std::vector<SavedFormat> held;
        std::set<std::string> refused, hangs;
        std::vector<std::string> kept;
        std::vector<std::pair<std::string, std::string>> left_out;
    } cases[] = {
        {"an empty clipboard", {}, {}, {}, {}, {}},
        {"a refused format", {png, text}, {"image/png"}, {}, {"UTF8_STRING"}, {{"image/png", "refused by its owner"}}},
        // Read text first, put back in the owner's order.
        {"every format", {png, text}, {}, {}, {"image/png", "UTF8_STRING"}, {}},
        {"a format that never comes", {png, text}, {}, {"image/png"}, {"UTF8_STRING"}, {{"image/png", "no answer within 0.1 s"}}},
        {"a format above the size kept", {png, text, huge}, {}, {}, {"image/png", "UTF8_STRING"},
         {{"image/bmp", "larger than the 32 MB kept"}}},
        {"more formats than a snapshot keeps", many, {}, {}, {}, {{"f24", "more than 24 formats"}, {"f25", "more than 24 formats"}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->held = c.held;
        store->refused = c.refused;
        store->hangs = c.hangs;
        store->offered.clear();
        auto r = save();
        ASSERT_TRUE(r.ok()) << r.error().message;
        std::vector<std::pair<std::string, std::string>> left_out;
        for (const auto& f : r.value().left_out) left_out.emplace_back(f.format, f.reason);
        EXPECT_EQ(left_out, c.left_out);
        ASSERT_TRUE(restore_now().value());  // an empty snapshot empties the clipboard again
        ASSERT_EQ(store->offered.size(), 1u);
        std::vector<std::string> kept;
        for (const auto& f : store->offered[0]) kept.push_back(f.name);
        if (c.held.size() == many.size()) EXPECT_EQ(kept.size(), ClipboardKeeper::kMaxFormats);
        else EXPECT_EQ(kept, c.kept);
    }
}

// An owner stuck on its images: the text is read first, whatever the owner's
// order, and the save ends at its own bound with the rest named.
TEST_F(ClipboardKeeperTest, TextComesFirstAndTheSaveEndsAtItsBound) {
    store->held = {{"image/png", "image/png", 8, "PNG"},
                   {"image/bmp", "image/bmp", 8, "BMP"},
                   {"image/jpeg", "image/jpeg", 8, "JPG"},
                   {"image/tiff", "image/tiff", 8, "TIF"},
                   {"image/gif", "image/gif", 8, "GIF"},
                   {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, "cell text"}};
    store->hangs = {"image/png", "image/bmp", "image/jpeg", "image/tiff", "image/gif"};
    const auto started = Clock::now();
    auto r = save();
    const auto took = Clock::now() - started;
    ASSERT_TRUE(r.ok());
    EXPECT_LT(took, 1s);  // the save's bound is 0.4 s
    ASSERT_EQ(r.value().left_out.size(), 5u);
    EXPECT_EQ(r.value().left_out[0].reason, "no answer within 0.1 s");
    EXPECT_EQ(r.value().left_out[4].format, "image/gif");
    EXPECT_EQ(r.value().left_out[4].reason, "not read within the 0.4 s of a save");
    ASSERT_TRUE(restore_now().value());
    EXPECT_EQ(store->held_names(), std::vector<std::string>{"text/plain;charset=utf-8"});
}

TEST_F(ClipboardKeeperTest, AnOwnerThatDoesNotListItsFormatsFailsTheSave) {
    store->held = {{"image/png", "image/png", 8, "PNG"}};
    store->targets_hang = true;
    auto r = save();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "The clipboard did not answer within 0.1 s");
    EXPECT_EQ(r.error().kind, ErrorKind::timeout);
    EXPECT_FALSE(restore_now().value());  // nothing kept
}

// A flow that ended before its paste: back at once; a restore still waiting
// for a fetch, or a second restore, finds nothing to put back.
TEST_F(ClipboardKeeperTest, RestoreNowPutsBackAtOnceAndEndsAWaitingRestore) {
    EXPECT_FALSE(restore_now().value());
    EXPECT_FALSE(restore().value());
    store->held = {{"text/html", "text/html", 8, "<b>user</b>"}};
    ASSERT_TRUE(save().ok());
    store->write("the copied selection");
    std::promise<Result<bool>> waiting;
    keeper.restore([&](Result<bool> r) { waiting.set_value(std::move(r)); });
    ASSERT_TRUE(restore_now().value());
    EXPECT_EQ(store->held_names(), std::vector<std::string>{"text/html"});
    auto w = waiting.get_future();
    ASSERT_EQ(w.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(w.get().value());
    EXPECT_EQ(store->offered.size(), 1u);
}

// A new flow keeps the clipboard again while the last restore still waits:
// the newer snapshot wins, the old one is never put back.
TEST_F(ClipboardKeeperTest, ANewerSaveTakesOverAWaitingRestore) {
    store->held = {{"old", "old", 8, "1"}};
    ASSERT_TRUE(save().ok());
    store->write("first translation");
    std::promise<Result<bool>> waiting;
    keeper.restore([&](Result<bool> r) { waiting.set_value(std::move(r)); });
    store->held = {{"new", "new", 8, "2"}};
    ASSERT_TRUE(save().ok());
    auto w = waiting.get_future();
    ASSERT_EQ(w.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(w.get().value());
    store->write("second translation");
    store->fetch();
    ASSERT_TRUE(restore().value());
    EXPECT_EQ(store->held_names(), std::vector<std::string>{"new"});
}

}  // namespace
}  // namespace quillbox::test
