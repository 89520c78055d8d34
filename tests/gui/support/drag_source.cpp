// Another application's window for real drags in the tests: an undecorated window at
// a given place whose one widget offers the files given on the command line as one
// text/uri-list. It tells on standard output what it sees, one line each:
//   ready            the window is on screen
//   action copy|none the drop target under the pointer accepts the drop, or not
//   data-get         the target asked for the data
//   drag-failed      the drag ended without a drop
//   drag-end         the drag is over
//
//   drag_source FILE... X Y      (the window is 160x120 at X,Y)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> uris;
    for (auto& uri : g_uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
    say("data-get");
}

// The target's answer to the drag's position, as the source knows it: a drop made
// after "action copy" is delivered, one after "action none" is cancelled.
void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
    say(action & GDK_ACTION_COPY ? "action copy" : "action none");
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
    g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
    say("drag-failed");
    return TRUE;  // no slide-back animation
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) { say("drag-end"); }

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    gdk_display_sync(gdk_display_get_default());
    say("ready");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: drag_source FILE... X Y\n");
        return 2;
    }
    for (int i = 1; i < argc - 2; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "drag_source: not an absolute path: %s\n", argv[i]);
            return 2;
        }
        g_uris.emplace_back(uri);
        g_free(uri);
    }
    const int x = std::atoi(argv[argc - 2]);
    const int y = std::atoi(argv[argc - 1]);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 120);
    gtk_window_move(GTK_WINDOW(window), x, y);

    // An event box: a widget with its own X window, so it sees the button press.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
