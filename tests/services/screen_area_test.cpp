// The X11 overlay on the virtual display: a window shows known text, the
// area is dragged with XTest pointer events and read by Tesseract; the screen
// is the one at the press (a window gone meanwhile is still read); Escape, the
// right button and a click without a drag cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "platform/linux/x11/x11_area_picker.h"
#include "services/ocr_tesseract.h"
#include "text_image.h"

// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillbox::test {
namespace {

using namespace std::chrono_literals;

// A window showing an image, at a fixed place, without a window manager's frame.
class Picture {
public:
    Picture(Display* d, const GrayImage& image, int x, int y) : d_(d) {
        const int screen = DefaultScreen(d);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        win_ = XCreateWindow(d, RootWindow(d, screen), x, y, image.width, image.height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        pixmap_ = XCreatePixmap(d, win_, image.width, image.height, DefaultDepth(d, screen));
        // 32-bit pixels of the grey image.
        auto* data = static_cast<char*>(malloc(static_cast<std::size_t>(image.width) * image.height * 4));
        XImage* xi = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0, data, image.width,
                                  image.height, 32, 0);
        for (int row = 0; row < image.height; ++row)
            for (int col = 0; col < image.width; ++col) {
                const unsigned long g = image.pixels[static_cast<std::size_t>(row) * image.width + col];
                XPutPixel(xi, col, row, (g << 16) | (g << 8) | g);
            }
        GC gc = XCreateGC(d, pixmap_, 0, nullptr);
        XPutImage(d, pixmap_, gc, xi, 0, 0, 0, 0, image.width, image.height);
        XFreeGC(d, gc);
        XDestroyImage(xi);
        XSetWindowBackgroundPixmap(d, win_, pixmap_);
        XMapRaised(d, win_);
        XSync(d, False);
        std::this_thread::sleep_for(100ms);
    }
    ~Picture() { hide(); }
    void hide() {
        if (!win_) return;
        XDestroyWindow(d_, win_);
        XFreePixmap(d_, pixmap_);
        XSync(d_, False);
        win_ = 0;
    }

private:
    Display* d_;
    Window win_ = 0;
    Pixmap pixmap_ = 0;
};

bool overlay_shown(Display* d) {
    Window root_ret, parent;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name) {
            found = std::string(name) == "Screen area" && XGetWindowAttributes(d, children[i], &a) &&
                    a.map_state == IsViewable;
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

class ScreenArea : public ::testing::Test {
public:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        if (!d_) GTEST_SKIP() << "no X display";
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    // Starts the pick and waits for the overlay with its grabs.
    std::future<Result<std::optional<GrayImage>>> start() {
        auto picked = std::async(std::launch::async, [] { return x11::X11AreaPicker().pick(); });
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!overlay_shown(d_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(overlay_shown(d_));
        std::this_thread::sleep_for(100ms);  // the grabs follow the map
        return picked;
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(d_, b, down, CurrentTime);
        XSync(d_, False);
    }
    void drag(int x0, int y0, int x1, int y1) {
        move(x0, y0);
        button(1, true);
        for (int i = 1; i <= 4; ++i) move(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        button(1, false);
    }
    static std::optional<GrayImage> done(std::future<Result<std::optional<GrayImage>>>& f) {
        EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
        auto r = f.get();
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
        EXPECT_FALSE(overlay_shown(XOpenDisplay(nullptr)));
        return r ? r.value() : std::nullopt;
    }

    Display* d_ = nullptr;
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

const std::vector<TextLine> kLines = {{"DejaVu Sans 18px", "The quick brown fox jumps over the lazy dog"},
                                      {"DejaVu Serif 18px", "Zwölf Boxkämpfer jagen Viktor quer über den Deich"}};

TEST_F(ScreenArea, TheDraggedAreaIsReadWordForWordAsTheScreenWasAtThePress) {
    const GrayImage image = draw_text(kLines);
    Picture picture(d_, image, 120, 90);
    auto picked = start();
    // Gone after the press: the overlay still shows (and reads) the screen as it was.
    picture.hide();
    drag(120 + 4, 90 + 4, 120 + image.width - 4, 90 + image.height - 4);
    auto area = done(picked);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->width, image.width - 8);
    EXPECT_EQ(area->height, image.height - 8);
    TesseractRecognizer ocr;
    auto read = ocr.recognize(*area, "auto");
    ASSERT_TRUE(read) << read.error().message;
    // Word for word; Tesseract may set the lines apart as paragraphs.
    EXPECT_EQ(words(read.value().text), words(kLines[0].text + " " + kLines[1].text));
}

TEST_F(ScreenArea, ADragUpwardsToTheLeftIsTheSameArea) {
    const GrayImage image = draw_text({kLines[0]});
    Picture picture(d_, image, 200, 300);
    auto picked = start();
    drag(200 + image.width - 2, 300 + image.height - 2, 200 + 2, 300 + 2);
    auto area = done(picked);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->width, image.width - 4);
    auto read = TesseractRecognizer().recognize(*area, "en");
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().text, kLines[0].text);
}

TEST_F(ScreenArea, EscapeTheRightButtonOrAClickCancel) {
    const std::function<void(ScreenArea&)> cancels[] = {
        [](ScreenArea& t) {
            const KeyCode esc = XKeysymToKeycode(t.d_, XK_Escape);
            XTestFakeKeyEvent(t.d_, esc, True, CurrentTime);
            XTestFakeKeyEvent(t.d_, esc, False, CurrentTime);
            XSync(t.d_, False);
        },
        [](ScreenArea& t) {
            t.move(300, 300);
            t.button(3, true);
            t.button(3, false);
        },
        [](ScreenArea& t) {
            t.move(300, 300);
            t.button(1, true);
            t.button(1, false);
        },
    };
    for (const auto& cancel : cancels) {
        auto picked = start();
        cancel(*this);
        EXPECT_FALSE(done(picked).has_value());
    }
}

}  // namespace
}  // namespace quillbox::test
