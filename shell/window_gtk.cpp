/*
 * Builds one GTK window around the page's web view and turns GTK's signals into the window's event
 * callbacks. Everything passes through one GtkWindowState: the signal handlers keep the place, the
 * maximised flag and the last press in it, and the methods and drag functions read them. The
 * window object and the signal data each hold a reference to that state, so it stays valid
 * whichever of the object and the widget goes first. Once on_destroy has cleared the window and
 * view pointers, the methods do nothing or answer as a missing window would.
 */
#include "shell/window_gtk.h"

#include <stdexcept>

#include "shell/glib_string.h"
#include "shell/screen_gdk.h"
#include "shell/toolkit_thread_gtk.h"
#include "shell/web_view_gtk.h"

namespace ovri {
namespace {

// The file's image is the program's own in any prefix; the theme's name is the
// fallback where the file is missing or its image loader is not installed.
void set_icon(GtkWindow* window, const std::string& file, const std::string& name) {
    if (!file.empty() && gtk_window_set_icon_from_file(window, file.c_str(), nullptr)) return;
    if (!name.empty()) gtk_window_set_icon_name(window, name.c_str());
}

extern "C" {

// Reached both when the window manager closes the window and through gtk_widget_destroy, so the
// last place is reported either way. A place without a width is not reported.
static void on_destroy(GtkWidget*, gpointer data) {
    auto& st = state_of(data);
    if (st.window && st.events.closing && st.place.width > 0) {
        // The place is the normal one even while maximised: a 1120x720 window closed maximised
        // reports 1120x720 with maximized true.
        WindowPlace last = st.place;
        last.maximized = st.maximized;
        st.events.closing(last);
    }
    // Cleared before on_destroyed runs, so whatever that calls already finds the window gone.
    st.window = nullptr;
    st.view = nullptr;
    forget_drag(st);
    if (st.on_destroyed) st.on_destroyed();
}

// FALSE lets GTK go on to destroy the window, which leads to on_destroy. gtk_widget_destroy sends
// no delete-event, so destroy() closes without asking.
static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& st = state_of(data);
    if (!st.events.close_requested) return FALSE;
    try {
        return st.events.close_requested() ? FALSE : TRUE;  // TRUE keeps the window
    } catch (...) {
        // An exception must not unwind through GTK's C code; a handler that throws lets the window
        // close.
        return FALSE;
    }
}

// The place kept is the normal one, which a maximised window goes back to.
static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto& st = state_of(data);
    if (st.maximized) return FALSE;
    WindowPlace now;
    gtk_window_get_position(GTK_WINDOW(widget), &now.x, &now.y);
    gtk_window_get_size(GTK_WINDOW(widget), &now.width, &now.height);
    // An event that changes nothing must not shift the places: place_before would become a copy of
    // place, and on_window_state would lose the earlier size it goes back to.
    if (now.x == st.place.x && now.y == st.place.y && now.width == st.place.width && now.height == st.place.height)
        return FALSE;
    st.place_before = st.place;
    st.place = now;
    return FALSE;
}

// Full screen counts as maximised here. The signal also comes for other changes, such as focus or
// minimising, which the comparison with the kept flag filters out.
static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto& st = state_of(data);
    const bool maximized = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    if (maximized == st.maximized) return FALSE;
    if (maximized) {
        // The window manager may configure the maximised size before it tells the state.
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        // With a normal size of 1120x720, a configure to 1920x1050 that comes first leaves place
        // at 1920x1050 and place_before at 1120x720. The current size then equals place and
        // differs from place_before, so place goes back to 1120x720. A zero width means there is
        // no earlier place.
        if (st.place_before.width > 0 && width == st.place.width && height == st.place.height &&
            (width != st.place_before.width || height != st.place_before.height))
            st.place = st.place_before;
    }
    // Set before the event is sent, so a handler that asks is_maximized gets the new state.
    st.maximized = maximized;
    if (st.events.maximized_changed) st.events.maximized_changed(maximized);
    return FALSE;
}

static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto& st = state_of(data);
    // A window can be mapped again, for instance after being minimised, but shown is reported only
    // the first time.
    if (!st.shown_fired) {
        st.shown_fired = true;
        if (st.events.shown) st.events.shown();
    }
    return FALSE;
}

// Keeps the press because a move or resize drag starts later, outside this event, and GTK needs
// its button, screen position and time. FALSE passes the click on to the page.
static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    state_of(data).last_press = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time};
    return FALSE;
}

}  // extern "C"
}  // namespace

void begin_window_resize(GtkWindowState& st, const std::string& edge) {
    static const std::pair<const char*, GdkWindowEdge> edges[] = {
        {"nw", GDK_WINDOW_EDGE_NORTH_WEST}, {"n", GDK_WINDOW_EDGE_NORTH}, {"ne", GDK_WINDOW_EDGE_NORTH_EAST},
        {"w", GDK_WINDOW_EDGE_WEST},        {"e", GDK_WINDOW_EDGE_EAST},  {"sw", GDK_WINDOW_EDGE_SOUTH_WEST},
        {"s", GDK_WINDOW_EDGE_SOUTH},       {"se", GDK_WINDOW_EDGE_SOUTH_EAST},
    };
    if (!st.window || st.maximized || !st.settings.resizable) return;
    for (const auto& [name, value] : edges) {
        // Compares text, since edge is a std::string. A name that is not in the table starts
        // nothing.
        if (edge != name) continue;
        const auto& p = st.last_press;
        gtk_window_begin_resize_drag(GTK_WINDOW(st.window), value, static_cast<gint>(p.button), p.x_root, p.y_root,
                                     p.time);
        return;
    }
}

// Unlike a resize, a move is also passed on while the window is maximised.
void begin_window_move(GtkWindowState& st) {
    if (!st.window) return;
    const auto& p = st.last_press;
    gtk_window_begin_move_drag(GTK_WINDOW(st.window), static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
}

GtkWebWindow::GtkWebWindow(const WindowSettings& settings, const std::string& prelude, NativeWindowEvents events,
                           FileDialog file_dialog, FolderDialog folder_dialog, std::function<void()> on_destroyed)
    : st_(std::make_shared<GtkWindowState>()) {
    st_->settings = settings;
    st_->events = std::move(events);
    st_->file_dialog = std::move(file_dialog);
    st_->folder_dialog = std::move(folder_dialog);
    st_->on_destroyed = std::move(on_destroyed);
    // Holds its own reference to the state. build hands it to the window widget, which deletes it,
    // so this class must not.
    signal_data_ = new WindowSignalData(st_);
    build(prelude);
}

GtkWebWindow::~GtkWebWindow() {
    // GTK may only be called on its own thread, so elsewhere the widget is left alone. A window
    // already destroyed has a null pointer and is not destroyed twice.
    if (st_->window && on_toolkit_thread()) gtk_widget_destroy(st_->window);
}

void GtkWebWindow::move(int x, int y) {
    if (st_->window) gtk_window_move(GTK_WINDOW(st_->window), x, y);
}
void GtkWebWindow::resize(int width, int height) {
    if (st_->window) gtk_window_resize(GTK_WINDOW(st_->window), width, height);
}
void GtkWebWindow::minimize() {
    if (st_->window) gtk_window_iconify(GTK_WINDOW(st_->window));
}
void GtkWebWindow::toggle_maximized() {
    if (!st_->window) return;
    // The flag is what the window manager last reported; these calls only ask, and it changes when
    // on_window_state hears of it.
    if (st_->maximized)
        gtk_window_unmaximize(GTK_WINDOW(st_->window));
    else
        gtk_window_maximize(GTK_WINDOW(st_->window));
}
void GtkWebWindow::present() {
    if (st_->window) gtk_window_present(GTK_WINDOW(st_->window));
}
void GtkWebWindow::destroy() {
    if (st_->window) gtk_widget_destroy(st_->window);
}
bool GtkWebWindow::is_active() const { return st_->window && gtk_window_is_active(GTK_WINDOW(st_->window)); }

std::optional<std::pair<int, int>> GtkWebWindow::screen_size() const {
    if (!st_->window) return std::nullopt;
    return primary_screen_size();
}

void GtkWebWindow::round_corners() {
    if (st_->window) keep_window_corners_rounded(st_->window);
}

void GtkWebWindow::evaluate_script(const std::string& script, ScriptDone done) {
    if (!st_->view) {
        // Answered at once, so a caller waiting for the outcome is not left waiting.
        if (done) done({nullptr, "the window is gone"});
        return;
    }
    evaluate_in_view(st_->view, script, std::move(done));
}

void GtkWebWindow::open_file_dialog(const FileDialogRequest& request,
                                    std::function<void(std::vector<std::string>)> answer) {
    // The conditional yields a temporary FileDialog, which the const reference keeps alive until
    // the method ends.
    const FileDialog& show = st_->file_dialog ? st_->file_dialog : FileDialog(show_native_file_dialog);
    FileDialogRequest shown = request;
    // GTK matches filter patterns by case, while the request promises to ignore it: "*.mp4" alone
    // would miss CLIP.MP4.
    shown.filters = with_both_cases(request.filters);
    show(st_->window ? GTK_WINDOW(st_->window) : nullptr, shown, std::move(answer));
}

void GtkWebWindow::choose_folder(const FolderDialogRequest& request, std::function<void(std::string)> answer) {
    const FolderDialog& show = st_->folder_dialog ? st_->folder_dialog : FolderDialog(show_native_folder_dialog);
    show(st_->window ? GTK_WINDOW(st_->window) : nullptr, request, std::move(answer));
}

void GtkWebWindow::build(const std::string& prelude) {
    const auto& s = st_->settings;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
    gtk_window_move(GTK_WINDOW(window), s.x, s.y);
    // One minimum is enough to set the hint; the other is then passed as 0.
    if (s.min_width > 0 || s.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = s.min_width;
        geometry.min_height = s.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(GTK_WINDOW(window), !s.frameless);
    gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
    set_icon(GTK_WINDOW(window), s.icon_file, s.icon_name);
    if (s.maximized) gtk_window_maximize(GTK_WINDOW(window));

    // The background shows before the page paints, so the first frame already has the
    // page's look (the desktop's preference is set on GTK's settings before any window).
    gboolean dark = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    // The light colour needs both a light preference and a colour to use; with light_background
    // empty, background serves both looks.
    const std::string& background = !dark && !s.light_background.empty() ? s.light_background : s.background;
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so this one can be dropped.
    g_object_unref(css);

    GtkWidget* view = create_web_view(prelude, background, signal_data_);

    // Connected before the page is loaded and the window shown, so the first map and load events
    // are not missed.
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), signal_data_);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), signal_data_);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), signal_data_);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), signal_data_);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), signal_data_);
    connect_web_view(view, signal_data_);
    // Connected on the view rather than the window, because the view fills the window and is where
    // presses on the page arrive.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), signal_data_);
    connect_file_drops(view, signal_data_);
    // The signal data lives as long as the window widget.
    g_object_set_data_full(G_OBJECT(window), "ovri-window-state", signal_data_,
                           [](gpointer p) { delete static_cast<WindowSignalData*>(p); });

    gtk_container_add(GTK_CONTAINER(window), view);
    st_->window = window;
    st_->view = WEBKIT_WEB_VIEW(view);
    // Starts from the requested place, so a window closed before its first configure event still
    // has one to report, and the first change has a place to keep as place_before.
    st_->place = {s.x, s.y, s.width, s.height};
    // Stored before loading starts, because the view is kept on this address and the page's own
    // load must match it.
    st_->page_uri = take_string(g_filename_to_uri(s.page_path.c_str(), nullptr, nullptr));
    if (st_->page_uri.empty()) throw std::runtime_error("the page path is not absolute: " + s.page_path);
    webkit_web_view_load_uri(st_->view, st_->page_uri.c_str());
    gtk_widget_show_all(window);
}

}  // namespace ovri
