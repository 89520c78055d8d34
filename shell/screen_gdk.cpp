// Screen size and rounded corners through GDK, asked on the toolkit's thread.
#include <gtk/gtk.h>

#include <cmath>

#include "shell/screen_gdk.h"
#include "shell/toolkit_thread_gtk.h"
#include "shell/window_toolkit.h"

namespace ovri {
namespace {

constexpr int CORNER_RADIUS = 8;

// The window's outline with its four corners cut to quarter circles, as rectangles.
cairo_region_t* rounded_outline(int width, int height) {
    cairo_region_t* region = cairo_region_create();
    // Half the width and height bound the radius, so the insets cannot make a rectangle's width
    // negative: a window 10 wide gets a radius of at most 5.
    const int r = std::min({CORNER_RADIUS, width / 2, height / 2});
    for (int row = 0; row < r; ++row) {
        // Distance from the circle's centre up to the middle of this pixel row.
        double dy = r - row - 0.5;
        // Pixels to leave out at each end of the row. With r = 8, row 0 has dy = 7.5 and a
        // half-width of about 2.78, rounded to 3, so inset is 5; row 1 gives 3 and row 7 gives 0.
        int inset = r - static_cast<int>(std::lround(std::sqrt(r * r - dy * dy)));
        cairo_rectangle_int_t top{inset, row, width - 2 * inset, 1};
        cairo_rectangle_int_t bottom{inset, height - 1 - row, width - 2 * inset, 1};
        cairo_region_union_rectangle(region, &top);
        cairo_region_union_rectangle(region, &bottom);
    }
    cairo_rectangle_int_t middle{0, r, width, height - 2 * r};
    cairo_region_union_rectangle(region, &middle);
    // The caller owns the region and has to destroy it.
    return region;
}

// A maximised window fills the screen to its corners, as the desktop's own do.
void apply_rounding(GtkWidget* window) {
    GdkWindow* native = gtk_widget_get_window(window);
    // A widget has no GdkWindow before it is realized, so there is nothing to shape yet.
    if (!native) return;
    if (gdk_window_get_state(native) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) {
        // A null region removes the shape set earlier; without this the corners would stay cut
        // after maximising.
        gdk_window_shape_combine_region(native, nullptr, 0, 0);
        return;
    }
    cairo_region_t* outline = rounded_outline(gtk_widget_get_allocated_width(window),
                                              gtk_widget_get_allocated_height(window));
    gdk_window_shape_combine_region(native, outline, 0, 0);
    // GDK does not take over the region it is given, so it is released here.
    cairo_region_destroy(outline);
}

}  // namespace

std::optional<std::pair<int, int>> primary_screen_size() {
    // Stays empty when there is no display, no monitor or no usable geometry.
    std::optional<std::pair<int, int>> size;
    run_on_toolkit_thread([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // A display need not name a primary monitor; the first one then stands in.
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        if (area.width > 0 && area.height > 0) size = std::make_pair(area.width, area.height);
    });
    return size;
}

// X11 has no corner preference; a window shape gives hard-edged rounded corners,
// kept up to date as the window is resized.
void keep_window_corners_rounded(GtkWidget* window) {
    if (!gtk_widget_get_realized(window)) return;
    if (!g_object_get_data(G_OBJECT(window), "ovri-rounded")) {
        g_object_set_data(G_OBJECT(window), "ovri-rounded", GINT_TO_POINTER(1));
        g_signal_connect(window, "size-allocate",
                         G_CALLBACK(+[](GtkWidget* w, GdkRectangle*, gpointer) { apply_rounding(w); }), nullptr);
        g_signal_connect_after(window, "window-state-event",
                               G_CALLBACK(+[](GtkWidget* w, GdkEventWindowState*, gpointer) -> gboolean {
                                   apply_rounding(w);
                                   return FALSE;
                               }),
                               nullptr);
    }
    apply_rounding(window);
}

}  // namespace ovri
