#include "display_env.h"
#include "main_loop.h"

#include <cstdio>
#include <future>
#include <optional>

#include "platform/linux/gtk_clipboard.h"

namespace quillbox::test {
namespace {

using test::spin_until;

// Output of a command run on another thread while this one keeps the GTK loop
// turning (we may own the selection it reads).
std::string capture_while_spinning(const std::string& cmd) {
    auto out = std::async(std::launch::async, [cmd] {
        std::string text;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return text;
        char buf[256];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
        return text;
    });
    spin_until([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::seconds(10));
    return out.get();
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::gtk_ready()) << "needs an X display: run under tests/support/with-desktop.sh"; }

    std::optional<Result<std::string>> read() {
        std::optional<Result<std::string>> got;
        clipboard.read_text([&](Result<std::string> r) { got.emplace(std::move(r)); });
        spin_until([&] { return got.has_value(); });
        return got;
    }
    bool write(const std::string& text) {
        std::optional<bool> ok;
        clipboard.write_text(text, [&](Result<void> r) { ok = r.ok(); });
        spin_until([&] { return ok.has_value(); });
        return ok.value_or(false);
    }

    GlibMainThread main;
    GtkClipboardService clipboard{main};
};

TEST_F(ClipboardTest, WrittenTextIsReadBackAndServedToOtherClients) {
    const std::string text = "Grüße, 世界 — line\nbreak";
    ASSERT_TRUE(write(text));
    auto r = read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value(), text);
    // Another app pasting while we own the clipboard gets the text.
    EXPECT_EQ(capture_while_spinning("xclip -o -selection clipboard"), text);
}

TEST_F(ClipboardTest, ReadsTextThatAnotherClientOwns) {
    ASSERT_EQ(test::run("printf 'from another app' | xclip -i -selection clipboard -loops 1"), 0);
    auto r = read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value(), "from another app");
}

TEST_F(ClipboardTest, NoTextGivesTheEmptyText) {
    ASSERT_TRUE(write("to be cleared"));
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));  // no owner any more
    auto r = read();
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->ok());
    EXPECT_EQ(r->value(), "");
}

TEST_F(ClipboardTest, CallsFromAWorkerThreadComplete) {
    std::atomic<int> stage{0};
    std::string got;
    std::thread worker([&] {
        clipboard.write_text("worker text", [&](Result<void>) {
            clipboard.read_text([&](Result<std::string> r) {
                got = r.ok() ? r.value() : "error";
                stage = 1;
            });
        });
    });
    ASSERT_TRUE(spin_until([&] { return stage.load() == 1; }));
    worker.join();
    EXPECT_EQ(got, "worker text");
}

}  // namespace
}  // namespace quillbox::test
