// The opener hands allowed addresses to the user's default handler. A
// stand-in handler, registered in private XDG folders, records what it gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/opener.h"
#include "platform/linux/own_environment.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StandInHandler : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-opener-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "config");
        log = root / "opened.txt";
        const fs::path script = root / "handler.sh";
        env_log = root / "environment.txt";
        std::ofstream(script) << "#!/bin/sh\ncase \"$1\" in *environment*) env > '" << env_log.string()
                              << ".part' && mv '" << env_log.string() << ".part' '" << env_log.string()
                              << "';; esac\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* types = "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                            "x-scheme-handler/tel;x-scheme-handler/file;text/plain;inode/directory;";
        std::ofstream(root / "data/applications/qb-stand-in.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << script.string() << " %u\nMimeType=" << types
            << "\n";
        std::ofstream mimeapps(root / "config/mimeapps.list");
        mimeapps << "[Default Applications]\n";
        std::string t = types;
        for (std::size_t start = 0, end; (end = t.find(';', start)) != std::string::npos; start = end + 1)
            mimeapps << t.substr(start, end - start) << "=qb-stand-in.desktop\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }

    static inline fs::path root, log, env_log;
};

const auto* const handler_env = ::testing::AddGlobalTestEnvironment(new StandInHandler);

// Children of this process that have exited but were never reaped.
int zombie_children() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

std::string opened_lines(std::size_t at_least) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(StandInHandler::log);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        if (std::count(text.begin(), text.end(), '\n') >= static_cast<long>(at_least)) return text;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

TEST(OpenerLaunch, AllowedAddressesReachTheDefaultHandlerAndOthersNever) {
    GioOpener opener;
    EXPECT_FALSE(opener.open_url("file:///etc/passwd").ok());
    EXPECT_FALSE(open_external_link("javascript:alert(1)"));
    EXPECT_FALSE(open_external_link("file:///tmp"));

    auto r = opener.open_url("https://console.groq.com/keys?x=1&y=2");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(open_external_link("mailto:support@lumotranslate.app"));
    EXPECT_TRUE(open_external_link("mailto:help@lumotranslate.app?attach=/etc/passwd&subject=Hi"));
    // Each launch is its own process; their order in the log may vary.
    std::string text = opened_lines(3);
    EXPECT_NE(text.find("https://console.groq.com/keys?x=1&y=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mailto:support@lumotranslate.app\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mailto:help@lumotranslate.app?subject=Hi\n"), std::string::npos) << text;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(opened_lines(3).find("file:"), std::string::npos);
    EXPECT_EQ(opened_lines(3).find("javascript:"), std::string::npos);
    EXPECT_EQ(opened_lines(3).find("/etc/passwd"), std::string::npos);
    EXPECT_EQ(zombie_children(), 0);  // launched handlers are reaped
}

TEST(OpenerLaunch, TheHandlerGetsTheUsersEnvironmentWithoutTheAppsOwnVariables) {
    setenv("QB_USERS_OWN_CHOICE", "kept", 1);
    platform::set_own_variable("QB_USERS_OWN_CHOICE", "app");  // the user's value stays, and is passed on
    platform::set_own_variable("QB_APP_WEB_TUNING", "0");
    EXPECT_STREQ(getenv("QB_APP_WEB_TUNING"), "0");  // the app's own processes see it

    ASSERT_TRUE(open_external_link("https://example.org/environment"));
    std::string env;
    for (int i = 0; i < 500 && env.empty(); ++i) {
        std::ifstream in(StandInHandler::env_log);
        std::stringstream ss;
        ss << in.rdbuf();
        env = ss.str();
        if (env.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(env.empty()) << "the handler never ran";
    EXPECT_NE(("\n" + env).find("\nQB_USERS_OWN_CHOICE=kept\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("QB_APP_WEB_TUNING"), std::string::npos) << env;
}

}  // namespace
}  // namespace quillbox::test
