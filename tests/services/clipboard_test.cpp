#include "display_env.h"
#include "main_loop.h"

#include <cstdio>
#include <future>
#include <optional>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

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
        clipboard.read_text(ClipboardSelection::clipboard, [&](Result<std::string> r) { got.emplace(std::move(r)); });
        spin_until([&] { return got.has_value(); });
        return got;
    }
    bool write(const std::string& text) {
        std::optional<bool> ok;
        clipboard.write_text(text, ClipboardSelection::clipboard, [&](Result<void> r) { ok = r.ok(); });
        spin_until([&] { return ok.has_value(); });
        return ok.value_or(false);
    }

    template <class T>
    std::optional<Result<T>> wait(std::function<void(std::function<void(Result<T>)>)> start) {
        std::optional<Result<T>> got;
        start([&](Result<T> r) { got.emplace(std::move(r)); });
        spin_until([&] { return got.has_value(); });
        return got;
    }
    std::optional<Result<ClipboardSaveReport>> save() {
        return wait<ClipboardSaveReport>([&](auto done) { clipboard.save(std::move(done)); });
    }
    std::optional<Result<bool>> restore() {
        return wait<bool>([&](auto done) { clipboard.restore(std::move(done)); });
    }

    GlibMainThread main;
    GtkClipboardService clipboard{main, GtkClipboardService::Bounds{std::chrono::milliseconds(500), std::chrono::milliseconds(2000),
                                                                    std::chrono::milliseconds(300), std::chrono::milliseconds(50)}};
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

TEST_F(ClipboardTest, PrimaryIsItsOwnSelection) {
    ASSERT_TRUE(write("on the clipboard"));
    std::optional<bool> ok;
    clipboard.write_text("selected", ClipboardSelection::primary, [&](Result<void> r) { ok = r.ok(); });
    ASSERT_TRUE(spin_until([&] { return ok.has_value(); }));
    EXPECT_EQ(capture_while_spinning("xclip -o -selection primary"), "selected");
    auto r = wait<std::string>([&](auto done) { clipboard.read_text(ClipboardSelection::primary, std::move(done)); });
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->value(), "selected");
    EXPECT_EQ(read()->value(), "on the clipboard");
}

// The user's clipboard, in the format its owner offered, comes back once
// another application has fetched what we wrote; not before, and not at all
// when nobody fetched it.
TEST_F(ClipboardTest, SavedContentsComeBackOnceThePasteWasFetched) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07');
    {
        FILE* f = std::fopen("/tmp/qb-clip-test.png", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(test::run("xclip -i -selection clipboard -t image/png -loops 3 /tmp/qb-clip-test.png"), 0);
    auto saved = save();
    ASSERT_TRUE(saved && saved->ok()) << saved->error().message;

    ASSERT_TRUE(write("the translation"));
    EXPECT_EQ(capture_while_spinning("xclip -o -selection clipboard"), "the translation");  // the paste
    auto restored = restore();
    ASSERT_TRUE(restored && restored->ok());
    EXPECT_TRUE(restored->value());
    EXPECT_EQ(capture_while_spinning("xclip -o -selection clipboard -t image/png"), png);
    EXPECT_NE(capture_while_spinning("xclip -o -selection clipboard -t TARGETS").find("image/png"), std::string::npos);
    std::remove("/tmp/qb-clip-test.png");

    // Only once: nothing saved any more.
    restored = restore();
    ASSERT_TRUE(restored && restored->ok());
    EXPECT_FALSE(restored->value());

    // Text saved, the translation never fetched: it stays.
    ASSERT_EQ(test::run("printf 'user text' | xclip -i -selection clipboard -loops 2"), 0);
    ASSERT_TRUE(save()->ok());
    ASSERT_TRUE(write("never fetched"));
    restored = restore();
    ASSERT_TRUE(restored && restored->ok());
    EXPECT_FALSE(restored->value());
    EXPECT_EQ(read()->value(), "never fetched");
}

// A flow that fails after the copy: the copied selection is replaced by the
// user's clipboard at once, nobody having fetched anything; a restore still
// waiting for a paste then finds nothing to put back.
TEST_F(ClipboardTest, RestoreNowPutsTheSavedContentsBackWithoutAFetch) {
    ASSERT_EQ(test::run("printf 'user text' | xclip -i -selection clipboard -loops 2"), 0);
    ASSERT_TRUE(save()->ok());
    ASSERT_EQ(test::run("printf 'the copied selection' | xclip -i -selection clipboard -loops 1"), 0);
    std::optional<Result<bool>> waiting;
    clipboard.restore([&](Result<bool> r) { waiting.emplace(std::move(r)); });
    auto now = wait<bool>([&](auto done) { clipboard.restore_now(std::move(done)); });
    ASSERT_TRUE(now && now->ok());
    EXPECT_TRUE(now->value());
    EXPECT_EQ(capture_while_spinning("xclip -o -selection clipboard"), "user text");
    ASSERT_TRUE(spin_until([&] { return waiting.has_value(); }));
    EXPECT_FALSE(waiting->value());
    EXPECT_FALSE(wait<bool>([&](auto done) { clipboard.restore_now(std::move(done)); })->value());
}

TEST_F(ClipboardTest, AnEmptyClipboardIsEmptyAgainAfterTheRestore) {
    ASSERT_TRUE(write("x"));
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_TRUE(save()->ok());
    ASSERT_TRUE(write("translation"));
    EXPECT_EQ(capture_while_spinning("xclip -o -selection clipboard"), "translation");
    EXPECT_TRUE(restore()->value());
    EXPECT_EQ(read()->value(), "");
}

// An owner that takes the clipboard and never answers: the read ends at its
// bound, and the next read (another owner) gets its own answer.
TEST_F(ClipboardTest, ReadsOfAnOwnerThatNeverAnswersEndAtTheBound) {
    Display* hung = XOpenDisplay(nullptr);
    ASSERT_NE(hung, nullptr);
    const Window w = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(hung, XInternAtom(hung, "CLIPBOARD", False), w, CurrentTime);
    XSync(hung, False);  // and then never reads its events

    auto r = read();
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error().message, "The clipboard did not answer within 0.5 s");
    auto s = save();
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->ok());

    XCloseDisplay(hung);
    ASSERT_EQ(test::run("printf 'fresh owner' | xclip -i -selection clipboard -loops 1"), 0);
    r = read();
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->value(), "fresh owner");
}

TEST_F(ClipboardTest, CallsFromAWorkerThreadComplete) {
    std::atomic<int> stage{0};
    std::string got;
    std::thread worker([&] {
        clipboard.write_text("worker text", ClipboardSelection::clipboard, [&](Result<void>) {
            clipboard.read_text(ClipboardSelection::clipboard, [&](Result<std::string> r) {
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
