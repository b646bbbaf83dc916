/* Starts a program and times, at the X server, when its first top-level
 * window appears, is mapped and has finished painting.
 *
 * Usage: bench-paintwatch [--settle MS] [--timeout MS] [--log FILE] -- CMD [ARGS...]
 *
 * The window is the first managed client whose _NET_WM_PID is the child's
 * pid. Every change of its contents is reported by the X DAMAGE extension; on
 * each one the window is read back (one pixel in four along each axis). Once
 * nothing has changed visibly for --settle ms (or at --timeout), the last
 * image is the finished page, and "painted" is the first moment the window
 * looked like it (fewer than 0.5 % of the samples differ). A blinking caret is
 * far below that.
 *
 * Output on stdout, one JSON object a line, times in CLOCK_MONOTONIC ms:
 *   {"pid":N,"exec":T}                                 after the fork
 *   {"window":T,"mapped":T,"nonblank":T,"painted":T,"frames":N,"settled":B}
 * With PAINTWATCH_DUMP=DIR in the environment every frame is also written
 * there as DIR/frame-NNN-<ms since exec>.ppm (the samples, a quarter size),
 * to see what a page still changes late.
 * The child keeps running until stdin reaches end of file; then it gets
 * SIGTERM (SIGKILL 5 s later) and its exit status is printed as {"exit":N}.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "frames.h"

#define MAX_FRAMES 600


static Frame frames[MAX_FRAMES];
static int nframes;



static long window_pid(Display *dpy, Window w, Atom net_wm_pid) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long *)data;
    if (data) XFree(data);
    return pid;
}

static Window find_client(Display *dpy, Atom client_list, Atom net_wm_pid, pid_t pid) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = NULL;
    Window found = None;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), client_list, 0, 4096, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        Window *list = (Window *)data;
        for (unsigned long i = 0; i < n && found == None; ++i)
            if (window_pid(dpy, list[i], net_wm_pid) == pid) found = list[i];
    }
    if (data) XFree(data);
    return found;
}

/* Reads the window back; NULL when it cannot be read (not viewable yet). */
static Frame *capture(Display *dpy, Window w, double at) {
    if (nframes == MAX_FRAMES || !read_frame(dpy, w, at, &frames[nframes])) return NULL;
    return &frames[nframes++];
}

/* Something is drawn: more than a handful of colours (a blank view has one or two). */
static int nonblank(const Frame *f) {
    uint32_t seen[8];
    int nseen = 0;
    long n = (long)f->w * f->h;
    for (long i = 0; i < n; ++i) {
        int known = 0;
        for (int j = 0; j < nseen; ++j) known |= seen[j] == f->px[i];
        if (known) continue;
        if (nseen == 8) return 1;
        seen[nseen++] = f->px[i];
    }
    return 0;
}

static void dump_frames(const char *dir, double exec_at) {
    for (int k = 0; k < nframes; ++k) {
        char path[4096];
        snprintf(path, sizeof path, "%s/frame-%03d-%05.0f.ppm", dir, k, frames[k].at - exec_at);
        FILE *f = fopen(path, "wb");
        if (!f) continue;
        fprintf(f, "P6\n%d %d\n255\n", frames[k].w, frames[k].h);
        for (long i = 0; i < (long)frames[k].w * frames[k].h; ++i) {
            const uint32_t p = frames[k].px[i];
            const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }
}

static void print_time(const char *name, double t, int comma) {
    if (t < 0) printf("\"%s\":null%s", name, comma ? "," : "");
    else printf("\"%s\":%.2f%s", name, t, comma ? "," : "");
}

int main(int argc, char **argv) {
    double settle = 1500, timeout = 20000;
    const char *log = NULL;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--settle") == 0 && i + 1 < argc) settle = atof(argv[++i]);
        else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = atof(argv[++i]);
        else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) log = argv[++i];
        else if (strcmp(argv[i], "--") == 0) { ++i; break; }
        else break;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: %s [--settle MS] [--timeout MS] [--log FILE] -- CMD [ARGS...]\n", argv[0]);
        return 2;
    }

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "paintwatch: cannot open the display\n");
        return 2;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
        fprintf(stderr, "paintwatch: no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Atom client_list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    Atom net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, PropertyChangeMask);
    XSync(dpy, False);

    double exec_at = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        int out = log ? open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644) : dup(2);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execvp(argv[i], argv + i);
        _exit(127);
    }
    printf("{\"pid\":%d,\"exec\":%.2f}\n", (int)pid, exec_at);
    fflush(stdout);

    Window win = None;
    Damage damage = None;
    double window_at = -1, mapped_at = -1, nonblank_at = -1, last_change = -1;
    const Frame *reference = NULL; /* last frame that differed visibly from its predecessor */
    int settled = 0, exited = 0, status = 0;

    while (!settled) {
        double t = now_ms();
        if (t - exec_at > timeout) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = 1;
            break;
        }
        if (last_change >= 0 && nonblank_at >= 0 && t - last_change >= settle) {
            settled = 1;
            break;
        }
        if (!XPending(dpy)) {
            struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 20);
            if (!XPending(dpy)) continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        t = now_ms();
        if (win == None && ev.type == PropertyNotify && ev.xproperty.atom == client_list) {
            win = find_client(dpy, client_list, net_wm_pid, pid);
            if (win == None) continue;
            window_at = t;
            XSelectInput(dpy, win, StructureNotifyMask);
            damage = XDamageCreate(dpy, win, XDamageReportNonEmpty);
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable) mapped_at = t;
        } else if (win != None && ev.type == MapNotify && ev.xmap.window == win) {
            if (mapped_at < 0) mapped_at = t;
        } else if (win != None && ev.type == damage_event + XDamageNotify) {
            XDamageSubtract(dpy, damage, None, None);
            const Frame *f = capture(dpy, win, t);
            if (!f) continue;
            if (mapped_at < 0) mapped_at = t;
            if (nonblank_at < 0 && nonblank(f)) nonblank_at = t;
            if (!reference || difference(reference, f) > 0.005) {
                reference = f;
                last_change = t;
            }
        }
    }

    double painted_at = -1;
    if (nframes > 0 && nonblank_at >= 0) {
        const Frame *final = &frames[nframes - 1];
        for (int k = 0; k < nframes; ++k) {
            if (difference(&frames[k], final) <= 0.005) {
                painted_at = frames[k].at;
                break;
            }
        }
    }
    const char *dump = getenv("PAINTWATCH_DUMP");
    if (dump && *dump) dump_frames(dump, exec_at);
    printf("{");
    print_time("window", window_at, 1);
    print_time("mapped", mapped_at, 1);
    print_time("nonblank", nonblank_at, 1);
    print_time("painted", painted_at, 1);
    printf("\"frames\":%d,\"settled\":%s,\"exited\":%s}\n", nframes, settled ? "true" : "false",
           exited ? "true" : "false");
    fflush(stdout);
    if (damage != None) XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);

    /* Keep the child until the caller is done with it. */
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    if (!exited) {
        kill(pid, SIGTERM);
        for (int k = 0; k < 100; ++k) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = 1;
                break;
            }
            usleep(50000);
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    printf("{\"exit\":%d}\n", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    return 0;
}
