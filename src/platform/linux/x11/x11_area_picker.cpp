#include "platform/linux/x11/x11_area_picker.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace quillbox::x11 {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

// The desktop's scale for the rectangle's lines (Xft.dpi: 192 on a doubled screen).
double desktop_scale(Display* dpy) {
    const char* resources = XResourceManagerString(dpy);
    if (!resources) return 1;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    double scale = 1;
    char* type = nullptr;
    XrmValue value;
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        scale = std::clamp(std::atof(value.addr) / 96.0, 1.0, 4.0);
    if (db) XrmDestroyDatabase(db);
    return scale;
}

int shift_of(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// The rectangle's pixels in grey (ITU-R BT.601 weights), from any true-colour image.
GrayImage gray_of(XImage* shot, int x, int y, int w, int h) {
    GrayImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h);
    const int rs = shift_of(shot->red_mask), gs = shift_of(shot->green_mask), bs = shift_of(shot->blue_mask);
    const unsigned long rm = shot->red_mask >> rs, gm = shot->green_mask >> gs, bm = shot->blue_mask >> bs;
    const bool direct = shot->bits_per_pixel == 32 && shot->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(shot->data + static_cast<std::size_t>(y + row) * shot->bytes_per_line);
        for (int col = 0; col < w; ++col) {
            const unsigned long p = direct ? line[x + col] : XGetPixel(shot, x + col, y + row);
            const unsigned r = ((p >> rs) & rm) * 255 / (rm ? rm : 1);
            const unsigned g = ((p >> gs) & gm) * 255 / (gm ? gm : 1);
            const unsigned b = ((p >> bs) & bm) * 255 / (bm ? bm : 1);
            out.pixels[static_cast<std::size_t>(row) * w + col] = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000);
        }
    }
    return out;
}

// Takes the pointer and the keyboard for the overlay. The shortcut's own keys
// may still be down (their passive grab then holds the keyboard), so this
// tries again for a while.
bool grab_input(Display* dpy, Window win, Cursor cursor) {
    const auto until = Clock::now() + std::chrono::milliseconds(1500);
    bool pointer = false, keyboard = false;
    while (Clock::now() < until) {
        if (!pointer)
            pointer = XGrabPointer(dpy, win, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                   GrabModeAsync, None, cursor, CurrentTime) == GrabSuccess;
        if (!keyboard) keyboard = XGrabKeyboard(dpy, win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (pointer && keyboard) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return false;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

Rect span(int x0, int y0, int x1, int y1) {
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

}  // namespace

Result<std::optional<GrayImage>> X11AreaPicker::pick() {
    std::unique_ptr<Display, DisplayCloser> dpy(XOpenDisplay(display_.empty() ? nullptr : display_.c_str()));
    if (!dpy) return make_error("Could not open the X display to pick a screen area");
    Display* d = dpy.get();
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    // The root spans every monitor; its pixels are the device's, whatever the desktop's scale.
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);

    // The screen as it is at the press: what the user drags over stays still.
    std::unique_ptr<XImage, ImageDestroyer> shot(XGetImage(d, root, 0, 0, width, height, AllPlanes, ZPixmap));
    if (!shot) return make_error("Could not capture the screen");
    if (shot->bits_per_pixel < 16) return make_error("Screen areas can be read only on a true-colour display");

    const Pixmap frozen = XCreatePixmap(d, root, width, height, DefaultDepth(d, screen));
    GC copy = XCreateGC(d, frozen, 0, nullptr);
    XPutImage(d, frozen, copy, shot.get(), 0, 0, 0, 0, width, height);

    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = frozen;
    attrs.event_mask = ExposureMask | KeyPressMask;
    const Cursor cursor = XCreateFontCursor(d, XC_crosshair);
    attrs.cursor = cursor;
    const Window win = XCreateWindow(d, root, 0, 0, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixmap | CWEventMask | CWCursor, &attrs);
    XStoreName(d, win, "Screen area");
    XClassHint hint{const_cast<char*>("screen-area"), const_cast<char*>("quillbox")};
    XSetClassHint(d, win, &hint);
    XMapRaised(d, win);
    XSync(d, False);

    const double scale = desktop_scale(d);
    XGCValues line{};
    line.foreground = WhitePixel(d, screen);
    line.background = BlackPixel(d, screen);
    line.line_width = static_cast<int>(2 * scale);
    line.line_style = LineDoubleDash;
    line.dashes = static_cast<char>(6 * scale);
    GC pen = XCreateGC(d, win, GCForeground | GCBackground | GCLineWidth | GCLineStyle | GCDashList, &line);

    auto finish = [&] {
        XUngrabPointer(d, CurrentTime);
        XUngrabKeyboard(d, CurrentTime);
        XDestroyWindow(d, win);
        XFreeGC(d, pen);
        XFreeGC(d, copy);
        XFreePixmap(d, frozen);
        XFreeCursor(d, cursor);
        XSync(d, False);
    };

    if (!grab_input(d, win, cursor)) {
        finish();
        return make_error("Could not take the pointer and keyboard to pick a screen area: another program holds them");
    }

    bool dragging = false;
    int x0 = 0, y0 = 0;
    Rect shown;
    const int pad = line.line_width + 1;
    auto erase = [&](const Rect& r) {
        if (r.w == 0 && r.h == 0) return;
        // The frozen screen is the window's background: clearing the frame's edges restores it.
        XClearArea(d, win, r.x - pad, r.y - pad, r.w + 2 * pad, 2 * pad, False);
        XClearArea(d, win, r.x - pad, r.y + r.h - pad, r.w + 2 * pad, 2 * pad, False);
        XClearArea(d, win, r.x - pad, r.y - pad, 2 * pad, r.h + 2 * pad, False);
        XClearArea(d, win, r.x + r.w - pad, r.y - pad, 2 * pad, r.h + 2 * pad, False);
    };

    const auto until = Clock::now() + std::chrono::milliseconds(kPickBoundMs);
    std::optional<Rect> picked;
    bool done = false;
    while (!done) {
        if (!XPending(d)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd pfd{ConnectionNumber(d), POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0) break;
            if (!XPending(d)) continue;
        }
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
            case KeyPress:
                if (XLookupKeysym(&ev.xkey, 0) == XK_Escape) done = true;
                break;
            case ButtonPress:
                if (ev.xbutton.button == Button1) {
                    dragging = true;
                    x0 = ev.xbutton.x_root;
                    y0 = ev.xbutton.y_root;
                } else {
                    done = true;  // any other button cancels
                }
                break;
            case MotionNotify:
                if (dragging) {
                    // Only the newest position counts.
                    while (XCheckTypedWindowEvent(d, win, MotionNotify, &ev)) {
                    }
                    erase(shown);
                    shown = span(x0, y0, ev.xmotion.x_root, ev.xmotion.y_root);
                    XDrawRectangle(d, win, pen, shown.x, shown.y, shown.w, shown.h);
                    XFlush(d);
                }
                break;
            case ButtonRelease:
                if (dragging && ev.xbutton.button == Button1) {
                    const Rect r = span(x0, y0, ev.xbutton.x_root, ev.xbutton.y_root);
                    // A click is no area.
                    if (r.w >= 3 && r.h >= 3) picked = r;
                    done = true;
                }
                break;
            case Expose:
                if (shown.w || shown.h) XDrawRectangle(d, win, pen, shown.x, shown.y, shown.w, shown.h);
                break;
            default:
                break;
        }
    }
    finish();
    if (!picked) return std::optional<GrayImage>{};
    Rect r = *picked;
    r.w = std::min(r.w, width - r.x);
    r.h = std::min(r.h, height - r.y);
    return std::optional<GrayImage>(gray_of(shot.get(), r.x, r.y, r.w, r.h));
}

}  // namespace quillbox::x11
