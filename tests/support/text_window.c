/* A GTK window with one text view: the target application of the display and
 * end-to-end tests. Usage: text_window PRGNAME TEXT [plain]
 * The whole text starts selected, unless "plain" is given (a selection takes
 * over the X PRIMARY selection, which clears the other windows' selections). Prints "ready 0xXID" once the window is
 * active. Commands on stdin, one per line:
 *   text         print the buffer as one line
 *   set T        replace the buffer with T and select it all
 *   clip T       put T on the clipboard (this window owns it), then print "ok"
 *   keys         print the key chords received since the last "keys"
 *                ("ctrl+c ctrl+shift+V"; modifier keys alone are left out)
 *   class N      set the window's WM_CLASS to name N, class N, then print "ok"
 *   quit         exit
 */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static GtkWidget *toplevel;
static GtkTextBuffer *buffer;
static gboolean announced;
static GString *chords;

static gboolean on_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
    if (event->is_modifier) return FALSE;
    if (chords->len) g_string_append_c(chords, ' ');
    if (event->state & GDK_CONTROL_MASK) g_string_append(chords, "ctrl+");
    if (event->state & GDK_SHIFT_MASK) g_string_append(chords, "shift+");
    if (event->state & GDK_MOD1_MASK) g_string_append(chords, "alt+");
    if (event->state & GDK_SUPER_MASK) g_string_append(chords, "super+");
    g_string_append(chords, gdk_keyval_name(event->keyval));
    return FALSE;
}

static void select_all(void) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

static void on_active(GtkWindow *window, GParamSpec *pspec, gpointer data) {
    if (announced || !gtk_window_is_active(window)) return;
    announced = TRUE;
    printf("ready 0x%lx\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))));
    fflush(stdout);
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
        printf("%s\n", text);
        g_free(text);
    } else if (strncmp(line, "set ", 4) == 0) {
        gtk_text_buffer_set_text(buffer, line + 4, -1);
        select_all();
        printf("ok\n");
    } else if (strncmp(line, "clip ", 5) == 0) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), line + 5, -1);
        printf("ok\n");
    } else if (strcmp(line, "keys") == 0) {
        printf("%s\n", chords->str);
        g_string_truncate(chords, 0);
    } else if (strncmp(line, "class ", 6) == 0) {
        /* WM_CLASS is two NUL-terminated strings: instance name, then class. */
        const char *name = line + 6;
        const size_t n = strlen(name) + 1;
        guchar *value = g_malloc(2 * n);
        memcpy(value, name, n);
        memcpy(value + n, name, n);
        gdk_property_change(gtk_widget_get_window(toplevel), gdk_atom_intern_static_string("WM_CLASS"),
                            gdk_atom_intern_static_string("STRING"), 8, GDK_PROP_MODE_REPLACE, value, (gint)(2 * n));
        g_free(value);
        gdk_display_sync(gtk_widget_get_display(toplevel));
        printf("ok\n");
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
    fflush(stdout);
    g_free(line);
    return TRUE;
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s PRGNAME TEXT [plain]\n", argv[0]);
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
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), NULL);
    chords = g_string_new(NULL);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    if (argc == 3) select_all();

    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_main();
    return 0;
}
