#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/settings_store.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class JsonStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-store-XXXXXX";
        root_ = mkdtemp(tmpl);
        folder_ = root_ / "com.lumotranslate.app";  // created by the first save
    }
    void TearDown() override { fs::remove_all(root_); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path root_, folder_;
};

TEST_F(JsonStoreTest, RoundTripWritesTwoSpaceJsonInTheOrderSet) {
    JsonFileStore store(folder_);
    ASSERT_TRUE(store.open("settings.json").ok());
    EXPECT_EQ(store.get("settings.json", "settings").value(), nullptr);  // missing file: empty store

    ASSERT_TRUE(store.set("settings.json", "zeta", 1).ok());
    ASSERT_TRUE(store.set("settings.json", "alpha", Json{{"on", true}}).ok());
    ASSERT_TRUE(store.set("settings.json", "zeta", "again").ok());
    ASSERT_TRUE(store.save("settings.json").ok());

    EXPECT_EQ(read(folder_ / "settings.json"), "{\n  \"zeta\": \"again\",\n  \"alpha\": {\n    \"on\": true\n  }\n}");

    JsonFileStore fresh(folder_);
    ASSERT_TRUE(fresh.open("settings.json").ok());
    EXPECT_EQ(fresh.get("settings.json", "alpha").value(), (Json{{"on", true}}));
    EXPECT_EQ(fresh.get("settings.json", "zeta").value(), "again");
    EXPECT_EQ(fresh.get("settings.json", "nothing").value(), nullptr);
}

TEST_F(JsonStoreTest, SaveReplacesTheFileByRenameAndLeavesNoTemporary) {
    JsonFileStore store(folder_);
    ASSERT_TRUE(store.set("settings.json", "a", 1).ok());
    ASSERT_TRUE(store.save("settings.json").ok());

    // A reader that has the old file open keeps seeing it whole.
    std::ifstream old_reader(folder_ / "settings.json");
    struct stat before {};
    ASSERT_EQ(::stat((folder_ / "settings.json").c_str(), &before), 0);

    ASSERT_TRUE(store.set("settings.json", "b", std::string(100000, 'x')).ok());
    ASSERT_TRUE(store.save("settings.json").ok());

    struct stat after {};
    ASSERT_EQ(::stat((folder_ / "settings.json").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file was renamed over, not rewritten in place
    std::stringstream ss;
    ss << old_reader.rdbuf();
    EXPECT_EQ(ss.str(), "{\n  \"a\": 1\n}");
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(JsonStoreTest, ASaveThatRunsOutOfSpaceKeepsThePreviousFile) {
    JsonFileStore store(folder_);
    ASSERT_TRUE(store.set("settings.json", "a", 1).ok());
    ASSERT_TRUE(store.save("settings.json").ok());

    // A file-size limit stands in for a full disk: the write fails part-way.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(store.set("settings.json", "b", std::string(100000, 'x')).ok());
    auto r = store.save("settings.json");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("settings.json"), std::string::npos);
    EXPECT_EQ(read(folder_ / "settings.json"), "{\n  \"a\": 1\n}");
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(JsonStoreTest, CorruptFileIsKeptAsideAndReported) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "settings.json") << "{\"settings\": {\"provider\": ";
    JsonFileStore store(folder_);

    auto r = store.open("settings.json");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("settings.json.corrupt-"), std::string::npos) << r.error().message;

    auto names = entries();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("settings.json.corrupt-", 0), 0u);
    EXPECT_EQ(read(folder_ / names[0]), "{\"settings\": {\"provider\": ");

    // The store is now empty and usable; the next save writes a fresh file.
    EXPECT_TRUE(store.open("settings.json").ok());
    EXPECT_EQ(store.get("settings.json", "settings").value(), nullptr);
    ASSERT_TRUE(store.set("settings.json", "settings", Json{{"provider", "openai"}}).ok());
    ASSERT_TRUE(store.save("settings.json").ok());
    EXPECT_EQ(read(folder_ / "settings.json"), "{\n  \"settings\": {\n    \"provider\": \"openai\"\n  }\n}");
    EXPECT_EQ(read(folder_ / names[0]), "{\"settings\": {\"provider\": ");
}

TEST_F(JsonStoreTest, AJsonValueThatIsNotAnObjectCountsAsCorrupt) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "settings.json") << "[1, 2]";
    JsonFileStore store(folder_);
    EXPECT_FALSE(store.get("settings.json", "x").ok());
    auto names = entries();  // only the kept copy until a save
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("settings.json.corrupt-", 0), 0u);
}

TEST_F(JsonStoreTest, AFileNestedTooDeeplyIsKeptAsideNotParsed) {
    // 100,000 levels: copying or writing such a value would overflow the stack.
    const std::string deep = "{\"settings\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    fs::create_directories(folder_);
    std::ofstream(folder_ / "settings.json") << deep;
    JsonFileStore store(folder_);

    auto r = store.open("settings.json");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("nested too deeply"), std::string::npos) << r.error().message;
    auto names = entries();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read(folder_ / names[0]), deep);
    ASSERT_TRUE(store.set("settings.json", "settings", Json{{"provider", "groq"}}).ok());
    EXPECT_TRUE(store.save("settings.json").ok());
}

TEST_F(JsonStoreTest, TemporariesOfInterruptedSavesAreRemovedAtTheFirstOpen) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "settings.json") << "{\"a\": 1}";
    for (const char* name : {".settings.json.tmp-Ab12Cd", ".settings.json.tmp-zzzzzz"}) std::ofstream(folder_ / name) << "{";
    // Not ours: another file's temporaries and names that only look alike.
    for (const char* name : {".other.json.tmp-Ab12Cd", "settings.json.tmp-Ab12Cd", ".settings.json.tmp-toolong1"})
        std::ofstream(folder_ / name) << "{";

    JsonFileStore store(folder_);
    ASSERT_TRUE(store.open("settings.json").ok());
    EXPECT_EQ(store.get("settings.json", "a").value(), 1);
    EXPECT_EQ(entries(), (std::vector<std::string>{".other.json.tmp-Ab12Cd", ".settings.json.tmp-toolong1",
                                                   "settings.json", "settings.json.tmp-Ab12Cd"}));
}

TEST_F(JsonStoreTest, KillsDuringSavesNeverLeaveAnEmptyOrInvalidFile) {
    {
        JsonFileStore store(folder_);
        ASSERT_TRUE(store.set("settings.json", "n", -1).ok());
        ASSERT_TRUE(store.save("settings.json").ok());
    }
    std::srand(7);
    int interrupted = 0;
    for (int kill_no = 0; kill_no < 200; ++kill_no) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            JsonFileStore store(folder_);
            for (int n = 0;; ++n) {
                (void)store.set("settings.json", "n", n);
                (void)store.set("settings.json", "padding", std::string(static_cast<std::size_t>(n % 7) * 1000, 'p'));
                (void)store.save("settings.json");
            }
        }
        usleep(static_cast<useconds_t>(std::rand() % 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        if (entries().size() > 1) ++interrupted;
        const std::string text = read(folder_ / "settings.json");
        const Json doc = Json::parse(text, nullptr, false);
        ASSERT_TRUE(doc.is_object() && doc.contains("n") && doc["n"].is_number_integer())
            << "after kill " << kill_no << ": \"" << text.substr(0, 80) << "\"";
    }
    // Some kills hit a save between its temporary and its rename (else this proves nothing);
    // each next start cleared what they left.
    EXPECT_GT(interrupted, 0);
    JsonFileStore after(folder_);
    ASSERT_TRUE(after.open("settings.json").ok());
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(JsonStoreTest, RefusesNamesThatAreNotPlainFileNames) {
    JsonFileStore store(folder_);
    for (const char* name : {"", ".", "..", "../settings.json", "a/b.json", "/etc/passwd", "a\\b", "x..json"}) {
        EXPECT_FALSE(store.open(name).ok()) << name;
        EXPECT_FALSE(store.set(name, "k", 1).ok()) << name;
        EXPECT_FALSE(store.save(name).ok()) << name;
    }
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(root_ / "settings.json"));
}

TEST(JsonStoreFolder, FollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(default_data_folder(), fs::path("/tmp/xdg-data/com.lumotranslate.app"));
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    EXPECT_EQ(default_data_folder(), fs::path(home ? home : "") / ".local/share/com.lumotranslate.app");
    if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace quillbox::test
