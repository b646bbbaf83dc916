// The credential store without a working Secret Service: a private session
// bus of our own that has no service files, a service that never answers, and
// one whose unlock prompt the user dismisses.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/secret_store.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

// Started before any test so that GIO's first use sees this bus.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-bus-XXXXXX";
        dir_ = mkdtemp(tmpl);
        const fs::path config = dir_ / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (dir_ / "bus").string()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("dbus-daemon", "dbus-daemon", "--nofork", ("--config-file=" + config.string()).c_str(), nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !fs::exists(dir_ / "bus"); ++i) usleep(10000);
        ASSERT_TRUE(fs::exists(dir_ / "bus")) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "bus").string()).c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

const auto* const bus_env = ::testing::AddGlobalTestEnvironment(new PrivateBus);

TEST(NoSecretService, CallsFailWithAClearTextThatNeverHoldsTheSecret) {
    SecretCredentialStore store(std::chrono::seconds(10));
    auto got = store.get("openai");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message.rfind("Cannot use the credential store (Secret Service): ", 0), 0u)
        << got.error().message;
    EXPECT_NE(got.error().message.find("org.freedesktop.secrets"), std::string::npos) << got.error().message;
    EXPECT_EQ(got.error().kind, ErrorKind::keyring_unavailable);

    auto set = store.set("openai", "sk-must-not-appear-anywhere");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message.find("sk-must-not-appear"), std::string::npos);
    EXPECT_EQ(set.error().kind, ErrorKind::keyring_unavailable);
    auto removed = store.remove("openai");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().kind, ErrorKind::keyring_unavailable);
    // A service that is missing may be started later: each call asks again.
    EXPECT_FALSE(store.get("openai").ok());
}

// Owns org.freedesktop.secrets on its own connection and thread, and keeps
// every call waiting for ever.
class StuckService {
public:
    StuckService() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            GError* err = nullptr;
            const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
            conn_ = g_dbus_connection_new_for_address_sync(
                address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &err);
            if (conn_) {
                // Every message to us is swallowed without a reply.
                g_dbus_connection_add_filter(
                    conn_,
                    [](GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer) -> GDBusMessage* {
                        if (incoming && g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                            g_object_unref(m);
                            return nullptr;
                        }
                        return m;
                    },
                    nullptr, nullptr);
                GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
                if (r) {
                    owned_ = true;
                    g_variant_unref(r);
                }
            }
            if (err) g_error_free(err);
            ready_ = true;
            g_main_loop_run(loop_);
            if (conn_) g_object_unref(conn_);
            g_main_context_pop_thread_default(context_);
        });
        while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~StuckService() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    bool owned() const { return owned_; }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    GDBusConnection* conn_ = nullptr;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    bool owned_ = false;
};

TEST(NoSecretService, AServiceThatNeverAnswersTimesOut) {
    StuckService stuck;
    ASSERT_TRUE(stuck.owned());
    SecretCredentialStore store(std::chrono::seconds(1));
    auto got = store.get("openai");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message.rfind("The credential store did not answer within 1 s", 0), 0u) << got.error().message;
    EXPECT_EQ(got.error().kind, ErrorKind::keyring_timeout);
    auto set = store.set("openai", "sk-must-not-appear-anywhere");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().message.find("sk-must"), std::string::npos);
    EXPECT_EQ(set.error().kind, ErrorKind::keyring_timeout);
}

// tests/support/dismissing_secret_service.py: every item locked, every
// prompt dismissed (or, with mode "fail", failing). Prints "ready", then
// "prompt" for each prompt shown.
class DismissingService {
public:
    explicit DismissingService(const char* mode = nullptr) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/python3", "python3", QB_SOURCE_DIR "/tests/support/dismissing_secret_service.py", mode,
                  nullptr);
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
        ready_ = next_line() == "ready";
    }
    ~DismissingService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_) fclose(output_);
    }
    bool ready() const { return ready_; }
    std::string next_line() {
        char line[256];
        if (!output_ || !fgets(line, sizeof line, output_)) return "";
        std::string s(line);
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // Prompts shown so far that were not counted yet; the service is asked
    // for its state first, so no output is missed.
    int prompts_since_last() {
        int n = 0;
        pollfd p{fileno(output_), POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && next_line() == "prompt") ++n;
        return n;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    bool ready_ = false;
};

// A Secret Service is there but its keyring stays locked: the prompt was
// dismissed or could not be shown. That is "locked", never "no Secret
// Service", and never "no key"; the prompt is not put up again.
TEST(LockedKeyring, APromptDismissedOrFailedIsLockedAndNotShownAgain) {
    const std::string locked = "The keyring did not unlock: API keys cannot be read or saved until it is unlocked";
    struct Case {
        const char* mode;
        bool saving_first;
    };
    for (const Case& c : {Case{nullptr, false}, Case{nullptr, true}, Case{"fail", false}, Case{"fail", true}}) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "dismiss") + (c.saving_first ? ", saving first" : ", reading first"));
        DismissingService service(c.mode);
        ASSERT_TRUE(service.ready());
        SecretCredentialStore store(std::chrono::seconds(10));

        if (c.saving_first) {
            auto set = store.set("openai", "sk-must-not-appear-anywhere");
            ASSERT_FALSE(set.ok()) << "a locked keyring read as saved";
            EXPECT_EQ(set.error().kind, ErrorKind::keyring_locked);
            EXPECT_EQ(set.error().message.rfind(locked, 0), 0u) << set.error().message;
            EXPECT_EQ(set.error().message.find("sk-must"), std::string::npos);
        } else {
            // libsecret reports a dismissed unlock as "no such key": it must not read as one.
            auto got = store.get("openai");
            ASSERT_FALSE(got.ok()) << "a locked keyring read as " << (got.value() ? "a key" : "no key");
            EXPECT_EQ(got.error().kind, ErrorKind::keyring_locked);
            EXPECT_EQ(got.error().message.rfind(locked, 0), 0u) << got.error().message;
        }
        EXPECT_EQ(service.prompts_since_last(), 1);

        // From now on every call answers at once, without a prompt.
        auto set = store.set("openai", "sk-must-not-appear-anywhere");
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error().kind, ErrorKind::keyring_locked);
        EXPECT_EQ(set.error().message.find("sk-must"), std::string::npos);
        auto again = store.get("groq");
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().kind, ErrorKind::keyring_locked);
        EXPECT_FALSE(store.remove("openai").ok());
        EXPECT_EQ(service.prompts_since_last(), 0);
    }
}

}  // namespace
}  // namespace quillbox::test
