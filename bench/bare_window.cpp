// The floor the program's start-up is measured against: a bare GTK window with one
// WebKitGTK view, set up for painting as the program's window is (software rendering,
// a document viewer's caches, no page cache), loading the same page. It writes
// "loaded" to the file named by its second argument when the page has finished
// loading, and runs until it is sent SIGTERM.
//   bare_window <page.html> <marker file>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include <glib-unix.h>

namespace {

const char* g_marker = nullptr;

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || !g_marker) return;
    if (std::FILE* f = std::fopen(g_marker, "w")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
    g_marker = nullptr;
}

gboolean on_term(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_window <page.html> <marker file>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    g_marker = argv[2];
    g_unix_signal_add(SIGTERM, on_term, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_web_context_set_cache_model(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
