#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/linux/autostart.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quillbox", R"("/usr/bin/quillbox")"},
        {"/opt/My App/quillbox", R"("/opt/My App/quillbox")"},
        {"/opt/a\"b", R"("/opt/a\\"b")"},
        {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
        {"/opt/100%/app", R"("/opt/100%%/app")"},
    };
    for (const auto& [in, out] : cases) {
        auto r = desktop_exec_argument(in);
        ASSERT_TRUE(r.ok()) << in;
        EXPECT_EQ(r.value(), out) << in;
    }
    EXPECT_FALSE(desktop_exec_argument("/opt/line\nbreak").ok());
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-autostart-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsMinimizedAndDisableRemovesIt) {
    XdgAutostart item("/opt/Lumo Translate/quillbox", root_ / "autostart");
    EXPECT_FALSE(item.is_enabled().value());
    EXPECT_TRUE(item.disable().ok());  // nothing to remove is fine

    ASSERT_TRUE(item.enable().ok());
    EXPECT_TRUE(item.is_enabled().value());
    EXPECT_EQ(item.entry_path(), root_ / "autostart" / "com.lumotranslate.app.desktop");
    std::ifstream in(item.entry_path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/Lumo Translate/quillbox\" --minimized\n"), std::string::npos) << text;
    // The launcher's icon and a comment, as the installed desktop entry has them.
    EXPECT_NE(text.find("\nIcon=com.lumotranslate.app\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment="), std::string::npos) << text;

    ASSERT_TRUE(item.disable().ok());
    EXPECT_FALSE(item.is_enabled().value());
    EXPECT_FALSE(fs::exists(item.entry_path()));
}

TEST_F(AutostartTest, AnEntrySwitchedOffInPlaceIsNotEnabled) {
    XdgAutostart item("/usr/bin/quillbox", root_);
    ASSERT_TRUE(item.enable().ok());
    std::ofstream(item.entry_path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(item.is_enabled().value());
}

TEST_F(AutostartTest, DefaultsToTheRunningExecutable) {
    XdgAutostart item({}, root_);
    ASSERT_TRUE(item.enable().ok());
    std::ifstream in(item.entry_path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(ss.str().find("Exec=\"" + self + "\" --minimized"), std::string::npos) << ss.str();
}

TEST(LoginExecutable, NamesTheInstalledPathEvenAfterAnUpgradeReplacedTheFile) {
    EXPECT_EQ(login_executable("/usr/bin/quillbox"), "/usr/bin/quillbox");
    EXPECT_EQ(login_executable("/usr/bin/quillbox (deleted)"), "/usr/bin/quillbox");
    EXPECT_EQ(login_executable("/home/me/src/build/quillbox"), "/home/me/src/build/quillbox");
    EXPECT_EQ(login_executable("/opt/x (deleted)/quillbox"), "/opt/x (deleted)/quillbox");
}

// The app runs from libexec, started by the launcher in bin: the entry names the launcher.
TEST_F(AutostartTest, NamesTheLauncherThatStartsTheApp) {
    auto touch = [](const fs::path& p, fs::perms perms) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, perms);
    };
    const fs::path installed = root_ / "usr", build = root_ / "build";
    const fs::path app = installed / "libexec/quillbox/quillbox-app";
    touch(app, fs::perms::owner_all);
    // No launcher yet (or one that cannot run): the app itself.
    EXPECT_EQ(login_executable(app.string()), app.string());
    touch(installed / "bin/quillbox", fs::perms::owner_read);
    EXPECT_EQ(login_executable(app.string()), app.string());
    fs::permissions(installed / "bin/quillbox", fs::perms::owner_all);
    EXPECT_EQ(login_executable(app.string()), (installed / "bin/quillbox").string());
    EXPECT_EQ(login_executable(app.string() + " (deleted)"), (installed / "bin/quillbox").string());
    // A build folder has both side by side.
    touch(build / "quillbox-app", fs::perms::owner_all);
    touch(build / "quillbox", fs::perms::owner_all);
    EXPECT_EQ(login_executable((build / "quillbox-app").string()), (build / "quillbox").string());
    // Another executable (the test host) keeps its own path.
    touch(build / "quillbox-test", fs::perms::owner_all);
    EXPECT_EQ(login_executable((build / "quillbox-test").string()), (build / "quillbox-test").string());

    XdgAutostart item(login_executable(app.string()), root_ / "autostart");
    ASSERT_TRUE(item.enable().ok());
    std::ifstream in(item.entry_path());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("Exec=\"" + (installed / "bin/quillbox").string() + "\" --minimized"), std::string::npos) << ss.str();
}

}  // namespace
}  // namespace quillbox::test
