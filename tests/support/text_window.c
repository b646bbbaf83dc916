/* A GTK window with one text view: the target application of the display and
 * end-to-end tests and of the benchmarks.
 * Usage: text_window PRGNAME TEXT [plain] [stamp]
 * The whole text starts selected, unless "plain" is given (a selection takes
 * over the X PRIMARY selection, which clears the other windows' selections).
 * "stamp" reports events as they happen (CLOCK_MONOTONIC ms), each on a line
 * of its own that starts with "@": "@key CHORD MS" for every non-modifier key
 * press and "@changed MS" when the text changes other than by "set".
 * Prints "ready 0xXID" once the window is active. Commands on stdin, one per line:
 *   text         print the buffer as one line
 *   set T        replace the buffer with T and select it all, then print "ok"
 *   present      bring the window to the front, then print "ok"
 *   clip T       put T on the clipboard (this window owns it), then print "ok"
 *   keys         print the key chords received since the last "keys"
 *                ("ctrl+c ctrl+shift+V"; modifier keys alone are left out)
 *   class N      set the window's WM_CLASS to name N, class N, then print "ok"
 *   press [K]    send Ctrl+Alt+K through XTest (K a letter, t when left out),
 *                then print "pressed MS" (the moment of the first key event)
 *   shell        start an interactive sh on a terminal of its own, as a
 *                terminal emulator would (a child of this process), then
 *                print "ok"
 *   run CMD      type CMD and Enter into that shell, then print "ok"
 *   primary T    take the PRIMARY selection with T, then print "ok"
 *   deselect     clear the selection (GTK gives up PRIMARY), then print "ok"
 *   lagcopy MS   from now on take the clipboard MS ms after a Ctrl+C, as a
 *                slow application does (0: at once again), then print "ok"
 *   quit         exit
 */
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pty.h>
#include <stdarg.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWidget *toplevel;
static GtkTextBuffer *buffer;
static gboolean announced, stamping, setting;
static GString *chords;
static Display *keys_dpy;
static int shell_master = -1; /* a connection of its own, so pressed keys leave at once */
static guint copy_lag_ms;

static long long now_ms(void) { return (long long)(g_get_monotonic_time() / 1000); }

static void say(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

static gboolean late_copy(gpointer data) {
    gtk_text_buffer_copy_clipboard(buffer, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return G_SOURCE_REMOVE;
}

static gboolean on_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
    if (event->is_modifier) return FALSE;
    gboolean lagged = copy_lag_ms > 0 && (event->state & GDK_CONTROL_MASK) &&
                      (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C);
    GString *chord = g_string_new(NULL);
    if (event->state & GDK_CONTROL_MASK) g_string_append(chord, "ctrl+");
    if (event->state & GDK_SHIFT_MASK) g_string_append(chord, "shift+");
    if (event->state & GDK_MOD1_MASK) g_string_append(chord, "alt+");
    if (event->state & GDK_SUPER_MASK) g_string_append(chord, "super+");
    const char *name = gdk_keyval_name(event->keyval);
    g_string_append(chord, name ? name : "?");
    if (chords->len) g_string_append_c(chords, ' ');
    g_string_append(chords, chord->str);
    if (stamping) say("@key %s %lld\n", chord->str, now_ms());
    g_string_free(chord, TRUE);
    if (lagged) g_timeout_add(copy_lag_ms, late_copy, NULL);
    return lagged;
}

static void on_changed(GtkTextBuffer *b, gpointer data) {
    if (stamping && !setting) say("@changed %lld\n", now_ms());
}

static void select_all(void) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

static void on_active(GtkWindow *window, GParamSpec *pspec, gpointer data) {
    if (announced || !gtk_window_is_active(window)) return;
    announced = TRUE;
    say("ready 0x%lx\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
}

static void set_wm_class(const char *name) {
    /* WM_CLASS is two NUL-terminated strings: instance name, then class. */
    const size_t n = strlen(name) + 1;
    guchar *value = g_malloc(2 * n);
    memcpy(value, name, n);
    memcpy(value + n, name, n);
    gdk_property_change(gtk_widget_get_window(toplevel), gdk_atom_intern_static_string("WM_CLASS"),
                        gdk_atom_intern_static_string("STRING"), 8, GDK_PROP_MODE_REPLACE, value, (gint)(2 * n));
    g_free(value);
    gdk_display_sync(gtk_widget_get_display(toplevel));
}

static void press_accelerator(char letter) {
    if (!keys_dpy) keys_dpy = XOpenDisplay(NULL);
    int ev, err, major, minor;
    if (!keys_dpy || !XTestQueryExtension(keys_dpy, &ev, &err, &major, &minor)) {
        say("error no XTEST\n");
        return;
    }
    KeyCode ctrl = XKeysymToKeycode(keys_dpy, XK_Control_L);
    KeyCode alt = XKeysymToKeycode(keys_dpy, XK_Alt_L);
    KeyCode key = XKeysymToKeycode(keys_dpy, XK_a + (letter - 'a'));
    long long at = now_ms();
    XTestFakeKeyEvent(keys_dpy, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, alt, True, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, key, True, CurrentTime);
    XFlush(keys_dpy);
    XTestFakeKeyEvent(keys_dpy, key, False, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, alt, False, CurrentTime);
    XTestFakeKeyEvent(keys_dpy, ctrl, False, CurrentTime);
    XSync(keys_dpy, False);
    say("pressed %lld\n", at);
}

static gboolean on_stdin(GIOChannel *channel, GIOCondition cond, gpointer data) {
    gchar *line = NULL;
    gsize len = 0;
    if (g_io_channel_read_line(channel, &line, &len, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    g_strchomp(line);
    if (strcmp(line, "text") == 0) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        say("%s\n", text);
        g_free(text);
    } else if (strncmp(line, "set ", 4) == 0) {
        setting = TRUE;
        gtk_text_buffer_set_text(buffer, line + 4, -1);
        setting = FALSE;
        select_all();
        say("ok\n");
    } else if (strcmp(line, "present") == 0) {
        gtk_window_present(GTK_WINDOW(toplevel));
        say("ok\n");
    } else if (strncmp(line, "clip ", 5) == 0) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), line + 5, -1);
        say("ok\n");
    } else if (strcmp(line, "keys") == 0) {
        say("%s\n", chords->str);
        g_string_truncate(chords, 0);
    } else if (strncmp(line, "class ", 6) == 0) {
        set_wm_class(line + 6);
        say("ok\n");
    } else if (strcmp(line, "press") == 0) {
        press_accelerator('t');
    } else if (strncmp(line, "press ", 6) == 0 && line[6] >= 'a' && line[6] <= 'z') {
        press_accelerator(line[6]);
    } else if (strcmp(line, "shell") == 0) {
        pid_t pid = forkpty(&shell_master, NULL, NULL, NULL);
        if (pid == 0) {
            execlp("sh", "sh", "-i", (char *)NULL);
            _exit(127);
        }
        say(pid > 0 ? "ok\n" : "error forkpty\n");
    } else if (strncmp(line, "run ", 4) == 0 && shell_master >= 0) {
        gchar *cmd = g_strconcat(line + 4, "\n", NULL);
        ssize_t n = write(shell_master, cmd, strlen(cmd));
        g_free(cmd);
        say(n > 0 ? "ok\n" : "error write\n");
    } else if (strncmp(line, "primary ", 8) == 0) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), line + 8, -1);
        say("ok\n");
    } else if (strcmp(line, "deselect") == 0) {
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_place_cursor(buffer, &start);
        say("ok\n");
    } else if (strncmp(line, "lagcopy ", 8) == 0) {
        copy_lag_ms = (guint)atoi(line + 8);
        say("ok\n");
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
    g_free(line);
    return TRUE;
}

int main(int argc, char **argv) {
    gboolean plain = FALSE;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "plain") == 0) plain = TRUE;
        else if (strcmp(argv[i], "stamp") == 0) stamping = TRUE;
        else argc = 0;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: text_window PRGNAME TEXT [plain] [stamp]\n");
        return 2;
    }
    g_set_prgname(argv[1]);
    gtk_init(NULL, NULL);

    GtkWidget *window = toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 120);
    GtkWidget *view = gtk_text_view_new();
    buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, argv[2], -1);
    g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), NULL);
    chords = g_string_new(NULL);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    if (!plain) select_all();

    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_main();
    return 0;
}
