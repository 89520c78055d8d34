// One native window on GTK: an undecorated GtkWindow holding the page's WebKitWebView,
// its geometry, icon and background, its close and first showing, and moving it by
// the page's title bar. The web view (web_view_gtk.cpp), file drops (drag_drop_gtk.cpp)
// and the open-file dialog (file_dialog_gtk.cpp) are wired to it here.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/drag_drop_gtk.h"
#include "shell/file_dialog_gtk.h"
#include "shell/window_toolkit.h"

namespace ovri {

struct PressPoint {
    guint button = 1;
    int x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
};

struct GtkWindowState {
    WindowSettings settings;
    NativeWindowEvents events;
    FileDialog file_dialog;
    FolderDialog folder_dialog;
    std::function<void()> on_destroyed;  // the toolkit's loop bookkeeping

    // Toolkit thread only.
    std::string page_uri;
    GtkWidget* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    bool shown_fired = false;
    PressPoint last_press;
    bool maximized = false;
    WindowPlace place;          // as last configured while not maximised
    WindowPlace place_before;   // the one before it
    DragOver drag;
};

// What every signal handler of one window receives; it lives as long as the window widget.
using WindowSignalData = std::shared_ptr<GtkWindowState>;
inline GtkWindowState& state_of(gpointer data) { return **static_cast<WindowSignalData*>(data); }

// Starts moving the window with the pointer from the last press on the page.
void begin_window_move(GtkWindowState& st);
// Starts resizing the window by edge ("n", "ne", "e", "se", "s", "sw", "w", "nw") with
// the pointer from the last press on the page; nothing while it is maximised.
void begin_window_resize(GtkWindowState& st, const std::string& edge);

class GtkWebWindow : public NativeWindow {
public:
    // Builds and shows the window and starts loading the page. Toolkit's thread only.
    GtkWebWindow(const WindowSettings& settings, const std::string& prelude, NativeWindowEvents events,
                 FileDialog file_dialog, FolderDialog folder_dialog, std::function<void()> on_destroyed);
    ~GtkWebWindow() override;

    bool alive() const override { return st_->window != nullptr; }
    void move(int x, int y) override;
    void resize(int width, int height) override;
    void minimize() override;
    void toggle_maximized() override;
    bool is_maximized() const override { return st_->maximized; }
    void present() override;
    void destroy() override;
    bool is_active() const override;
    std::optional<std::pair<int, int>> screen_size() const override;
    void round_corners() override;
    void evaluate_script(const std::string& script, ScriptDone done) override;
    void open_file_dialog(const FileDialogRequest& request,
                          std::function<void(std::vector<std::string>)> answer) override;
    void choose_folder(const FolderDialogRequest& request, std::function<void(std::string)> answer) override;

private:
    void build(const std::string& prelude);

    std::shared_ptr<GtkWindowState> st_;
    WindowSignalData* signal_data_ = nullptr;
};

}  // namespace ovri
