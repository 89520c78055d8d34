// The toolkit's native window seen from outside the program's code, for the window
// tests: found the way a user sees it, by its title, and read or closed on the
// toolkit's thread. Header-only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/toolkit_thread_gtk.h"

namespace ovri::test {

// The top-level window titled title, or null. Toolkit's thread only.
inline GtkWindow* window_titled(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !found; item = item->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
        if (t && title == t) found = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return found;
}

// The web view of the window titled title, or null. Toolkit's thread only.
inline WebKitWebView* web_view_titled(const std::string& title) {
    GtkWindow* window = window_titled(title);
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// What the native window looks like.
struct NativeFacts {
    std::string title;
    bool decorated = true;
    bool resizable = false;
    int x = 0, y = 0;            // root position of the window
    int width = 0, height = 0;   // its current size
    std::string web_background;  // the web view's background as "#rrggbb"
    std::string page_uri;
    int icon_width = 0, icon_height = 0;  // the window icon's image; 0 without one
    bool maximized = false;               // as the window manager has it
};

// The facts of the window titled title; nullopt once it is gone or the loop has ended.
inline std::optional<NativeFacts> native_facts(const std::string& title) {
    std::optional<NativeFacts> facts;
    run_on_toolkit_thread([&] {
        GtkWindow* w = window_titled(title);
        WebKitWebView* view = web_view_titled(title);
        if (!w || !view) return;
        NativeFacts f;
        f.title = title;
        f.decorated = gtk_window_get_decorated(w);
        f.resizable = gtk_window_get_resizable(w);
        if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w))) {
            gdk_window_get_origin(gw, &f.x, &f.y);
            f.maximized = (gdk_window_get_state(gw) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        }
        gtk_window_get_size(w, &f.width, &f.height);
        GdkRGBA c;
        webkit_web_view_get_background_color(view, &c);
        char hex[8];
        g_snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
                   static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
        f.web_background = hex;
        f.page_uri = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
        if (GdkPixbuf* icon = gtk_window_get_icon(w)) {
            f.icon_width = gdk_pixbuf_get_width(icon);
            f.icon_height = gdk_pixbuf_get_height(icon);
        }
        facts = f;
    });
    return facts;
}

// Asks the window titled title to close the way the window manager's close button does.
inline void request_close(const std::string& title) {
    run_on_toolkit_thread([&] {
        if (GtkWindow* w = window_titled(title)) gtk_window_close(w);
    });
}

}  // namespace ovri::test
