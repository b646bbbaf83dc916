/* Window frames read back from the X server, one sample every FRAME_STEP
   pixels each way: what the paint and scan watchers compare. */
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#define FRAME_STEP 4

typedef struct {
    double at;
    int w, h; /* in samples */
    uint32_t *px;
} Frame;

static inline double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* The window may be unmapped or gone between events: such errors are expected. */
static inline int ignore_errors(Display *d, XErrorEvent *e) {
    (void)d;
    (void)e;
    return 0;
}

/* Reads window w into *f; 0 when it cannot be read (not viewable yet, too small). */
static inline int read_frame(Display *dpy, Window w, double at, Frame *f) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < FRAME_STEP ||
        a.height < FRAME_STEP)
        return 0;
    XImage *img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return 0;
    f->at = at;
    f->w = a.width / FRAME_STEP;
    f->h = a.height / FRAME_STEP;
    f->px = malloc(sizeof(uint32_t) * f->w * f->h);
    for (int y = 0; y < f->h; ++y)
        for (int x = 0; x < f->w; ++x)
            f->px[y * f->w + x] = (uint32_t)XGetPixel(img, x * FRAME_STEP, y * FRAME_STEP) & 0xffffff;
    XDestroyImage(img);
    return 1;
}

/* Fraction of samples that differ; 1 when the sizes differ. */
static inline double difference(const Frame *a, const Frame *b) {
    if (a->w != b->w || a->h != b->h) return 1.0;
    long n = (long)a->w * a->h, diff = 0;
    for (long i = 0; i < n; ++i) diff += a->px[i] != b->px[i];
    return n ? (double)diff / n : 0.0;
}
