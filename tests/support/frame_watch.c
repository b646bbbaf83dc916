/* Records every frame a window shows, as the X server has it: what a user
 * would have seen, not what the page thinks it drew.
 *
 * Usage: frame_watch XID DIR
 * The window's contents are followed with the DAMAGE extension; each time
 * they change while the window is viewable, it is read back (every second
 * pixel along each axis) and written to DIR/NNNN.ppm (binary PPM). For each
 * frame a line "frame N MS" is printed (CLOCK_MONOTONIC ms); "map MS" and
 * "unmap MS" when the window is mapped or unmapped. Prints "ready" once it
 * watches; ends at end of file on stdin.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define STEP 2

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* The window may be unmapped between an event and the read-back. */
static int ignore_errors(Display *d, XErrorEvent *e) { return 0; }

static int frames;

static void capture(Display *dpy, Window w, const char *dir, double at) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < STEP || a.height < STEP) return;
    XImage *img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%04d.ppm", dir, frames);
    FILE *out = fopen(path, "wb");
    if (out) {
        int fw = a.width / STEP, fh = a.height / STEP;
        fprintf(out, "P6\n%d %d\n255\n", fw, fh);
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                unsigned long p = XGetPixel(img, x * STEP, y * STEP);
                unsigned char rgb[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
                fwrite(rgb, 1, 3, out);
            }
        fclose(out);
        printf("frame %d %.2f\n", frames++, at);
        fflush(stdout);
    }
    XDestroyImage(img);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s XID DIR\n", argv[0]);
        return 2;
    }
    Window win = (Window)strtoul(argv[1], NULL, 0);
    const char *dir = argv[2];
    Display *dpy = XOpenDisplay(NULL);
    int damage_event, damage_error;
    if (!dpy || !XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        fprintf(stderr, "frame_watch: no display or no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    XSelectInput(dpy, win, StructureNotifyMask);
    Damage damage = XDamageCreate(dpy, win, XDamageReportNonEmpty);
    XSync(dpy, False);
    printf("ready\n");
    fflush(stdout);

    for (;;) {
        struct pollfd p[2] = {{0, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (!XPending(dpy) && poll(p, 2, 1000) < 0) break;
        if (p[0].revents) {
            char buf[256];
            if (read(0, buf, sizeof buf) <= 0) break;
        }
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            double t = now_ms();
            if (ev.type == MapNotify && ev.xmap.window == win) {
                printf("map %.2f\n", t);
                fflush(stdout);
            } else if (ev.type == UnmapNotify && ev.xunmap.window == win) {
                printf("unmap %.2f\n", t);
                fflush(stdout);
            } else if (ev.type == damage_event + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
                capture(dpy, win, dir, t);
            }
        }
    }
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
