// The Linux factory builds every real service, each on the per-user folders of the
// environment (with-desktop.sh points them at a temporary folder).
#include "display_env.h"
#include "main_loop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/backend_factory.h"
#include "support/backend_report_text.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

TEST(PlatformServices, BuildsEveryServiceOnTheUsersFolders) {
    ASSERT_TRUE(test::gtk_ready()) << "needs an X display: run under tests/support/with-desktop.sh";
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(data && config && std::string(data).rfind("/tmp/", 0) == 0) << "needs private XDG folders";

    fs::create_directories(fs::path(config) / "com.lumotranslate.app");
    std::ofstream(fs::path(config) / "com.lumotranslate.app" / "config.json") << R"({"apiUrl": "http://127.0.0.1:3000/"})";

    GlibMainThread main;
    const platform::BackendReport report = platform::choose_backends(platform::Session::from_environment());
    ASSERT_TRUE(complete(report)) << describe(report);
    ServiceSet set = platform::make_services(report, main);
    ASSERT_TRUE(set.shortcuts && set.clipboard && set.notification && set.store && set.opener && set.login_item &&
                set.credentials && set.http && set.config);

    EXPECT_EQ(set.config->api_url, "http://127.0.0.1:3000");

    ASSERT_TRUE(set.store->set("settings.json", "k", 1).ok());
    ASSERT_TRUE(set.store->save("settings.json").ok());
    EXPECT_TRUE(fs::exists(fs::path(data) / "com.lumotranslate.app" / "settings.json"));

    ASSERT_TRUE(set.login_item->enable().ok());
    EXPECT_TRUE(fs::exists(fs::path(config) / "autostart" / "com.lumotranslate.app.desktop"));
    ASSERT_TRUE(set.login_item->disable().ok());

    EXPECT_TRUE(set.shortcuts->register_shortcut("Ctrl+Alt+F9", nullptr).ok());
    EXPECT_TRUE(set.shortcuts->unregister_all().ok());

    fs::remove_all(fs::path(config) / "com.lumotranslate.app");
    fs::remove_all(fs::path(data) / "com.lumotranslate.app");
}

}  // namespace
}  // namespace quillbox::test
