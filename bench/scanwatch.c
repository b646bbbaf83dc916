/* Times a popup that another program opens by itself (a dictionary's scan
 * popup), at the X server, with the paint watcher's method.
 *
 * Usage: bench-scanwatch [--settle MS] [--timeout MS]
 * Reads "arm" lines on stdin. After each, the next top-level window mapped on
 * the screen (a managed window's frame or an override-redirect popup) is
 * followed with DAMAGE and read back after each change (one pixel in four);
 * once nothing has changed for --settle ms, the last image is the finished
 * popup and "painted" the first moment it looked like it (fewer than 0.5 %
 * of the samples differ). Prints, times in CLOCK_MONOTONIC ms:
 *   {"mapped":T,"painted":T,"frames":N,"window":XID}   or {"mapped":null} at --timeout
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "frames.h"

#define MAX_FRAMES 400


static Frame frames[MAX_FRAMES];
static int nframes;



static void capture(Display *dpy, Window w, double at) {
    if (nframes < MAX_FRAMES && read_frame(dpy, w, at, &frames[nframes])) ++nframes;
}

static void forget_frames(void) {
    for (int i = 0; i < nframes; ++i) free(frames[i].px);
    nframes = 0;
}

int main(int argc, char **argv) {
    double settle = 1000, timeout = 20000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--settle") == 0) settle = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--timeout") == 0) timeout = atof(argv[i + 1]);
    }
    Display *dpy = XOpenDisplay(NULL);
    int damage_event, damage_error;
    if (!dpy || !XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        fprintf(stderr, "scanwatch: no display or no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
    printf("{\"ready\":true}\n");
    fflush(stdout);

    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "arm", 3) != 0) continue;
        /* Whatever mapped before the arm is not this popup. */
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        double armed = now_ms(), mapped = -1, last_change = -1;
        Window win = None;
        Damage damage = None;
        const Frame *reference = NULL;
        forget_frames();
        for (;;) {
            double t = now_ms();
            if (t - armed > timeout) break;
            if (last_change >= 0 && t - last_change >= settle) break;
            if (!XPending(dpy)) {
                struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
                poll(&p, 1, 20);
                if (!XPending(dpy)) continue;
            }
            XEvent ev;
            XNextEvent(dpy, &ev);
            t = now_ms();
            if (win == None && ev.type == MapNotify && ev.xmap.event == root) {
                win = ev.xmap.window;
                mapped = t;
                damage = XDamageCreate(dpy, win, XDamageReportNonEmpty);
                capture(dpy, win, t);
                if (nframes) {
                    reference = &frames[nframes - 1];
                    last_change = t;
                }
            } else if (win != None && ev.type == damage_event + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
                int before = nframes;
                capture(dpy, win, t);
                if (nframes == before) continue;
                const Frame *f = &frames[nframes - 1];
                if (!reference || difference(reference, f) > 0.005) {
                    reference = f;
                    last_change = t;
                }
            }
        }
        double painted = -1;
        if (nframes > 0) {
            const Frame *final = &frames[nframes - 1];
            for (int k = 0; k < nframes; ++k)
                if (difference(&frames[k], final) <= 0.005) {
                    painted = frames[k].at;
                    break;
                }
        }
        if (damage != None) XDamageDestroy(dpy, damage);
        if (mapped < 0) printf("{\"mapped\":null}\n");
        else if (painted < 0) printf("{\"mapped\":%.2f,\"painted\":null,\"frames\":%d}\n", mapped, nframes);
        else printf("{\"mapped\":%.2f,\"painted\":%.2f,\"frames\":%d,\"window\":%lu}\n", mapped, painted, nframes,
                    (unsigned long)win);
        fflush(stdout);
    }
    XCloseDisplay(dpy);
    return 0;
}
