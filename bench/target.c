/* The target application of the latency runs: a GTK window with selected
 * text that presses the accelerator itself (XTest, like xdotool) and stamps
 * what it then receives, all on CLOCK_MONOTONIC.
 *
 * Usage: bench-target PRGNAME TEXT
 * Prints "ready" once the window is active. Commands on stdin, one a line:
 *   set T     replace the text with T, select it all, bring the window to the front
 *   press [K] send Ctrl+Alt+K (K a letter, t when left out); prints "pressed MS"
 *   text      print the text as one line
 *   quit      exit
 * Printed as they happen: "key CHORD MS" for every non-modifier key press
 * (ctrl+c, ctrl+v, ...) and "changed MS" when the text changes other than by "set".
 */
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static GtkTextBuffer *buffer;
static GtkWidget *window;
static Display *keys_dpy; /* a connection of its own, so the key events leave at once */
static gboolean announced, setting;

static long long now_ms(void) { return (long long)(g_get_monotonic_time() / 1000); }

static void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

static gboolean on_key(GtkWidget *w, GdkEventKey *event, gpointer data) {
    if (event->is_modifier) return FALSE;
    char chord[64] = "";
    if (event->state & GDK_CONTROL_MASK) strcat(chord, "ctrl+");
    if (event->state & GDK_SHIFT_MASK) strcat(chord, "shift+");
    if (event->state & GDK_MOD1_MASK) strcat(chord, "alt+");
    const char *name = gdk_keyval_name(event->keyval);
    strncat(chord, name ? name : "?", sizeof chord - strlen(chord) - 1);
    say("key %s %lld\n", chord, now_ms());
    return FALSE;
}

static void on_changed(GtkTextBuffer *b, gpointer data) {
    if (!setting) say("changed %lld\n", now_ms());
}

static void select_all(void) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

static void on_active(GtkWindow *w, GParamSpec *pspec, gpointer data) {
    if (announced || !gtk_window_is_active(w)) return;
    announced = TRUE;
    say("ready\n");
}

static void press_accelerator(char letter) {
    KeyCode ctrl = XKeysymToKeycode(keys_dpy, XK_Control_L);
    KeyCode alt = XKeysymToKeycode(keys_dpy, XK_Alt_L);
    KeyCode t = XKeysymToKeycode(keys_dpy, XK_a + (letter - 'a'));
    long long at = now_ms();
    XTestFakeKeyEvent(keys_dpy, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, alt, True, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, t, True, CurrentTime);
    XFlush(keys_dpy);
    XTestFakeKeyEvent(keys_dpy, t, False, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, alt, False, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, ctrl, False, CurrentTime);
    XSync(keys_dpy, False);
    say("pressed %lld\n", at);
}

static gboolean on_stdin(GIOChannel *channel, GIOCondition cond, gpointer data) {
    gchar *line = NULL;
    if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    g_strchomp(line);
    if (strncmp(line, "set ", 4) == 0) {
        setting = TRUE;
        gtk_text_buffer_set_text(buffer, line + 4, -1);
        setting = FALSE;
        select_all();
        gtk_window_present(GTK_WINDOW(window));
        say("ok\n");
    } else if (strcmp(line, "press") == 0) {
        press_accelerator('t');
    } else if (strncmp(line, "press ", 6) == 0 && line[6] >= 'a' && line[6] <= 'z') {
        press_accelerator(line[6]);
    } else if (strcmp(line, "text") == 0) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        say("text %s\n", text);
        g_free(text);
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
    g_free(line);
    return TRUE;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s PRGNAME TEXT\n", argv[0]);
        return 2;
    }
    g_set_prgname(argv[1]);
    gtk_init(NULL, NULL);
    keys_dpy = XOpenDisplay(NULL);
    int ev, err, major, minor;
    if (!keys_dpy || !XTestQueryExtension(keys_dpy, &ev, &err, &major, &minor)) {
        fprintf(stderr, "bench-target: no X display with XTEST\n");
        return 2;
    }

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
    GtkWidget *view = gtk_text_view_new();
    buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, argv[2], -1);
    g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), NULL);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    select_all();

    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_main();
    return 0;
}
