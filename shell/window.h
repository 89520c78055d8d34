// The main window as the host's code sees it: the frameless window showing the page,
// asked from any thread. PageWindow (page_window.h) is the one on a real toolkit; the
// shell's unit tests put a stand-in in its place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovri {

struct FileFilter {
    std::string label;                  // e.g. "Video (*.mp4;*.mov)"
    std::vector<std::string> patterns;  // e.g. "*.mp4"; matching ignores case
};

// Where a window is on the screen and its inner size, in screen pixels. While it is
// maximised, the place and size it goes back to.
struct WindowPlace {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool maximized = false;
};

// What the open-file dialog shows: its title, the folder it opens in ("" for the
// toolkit's choice) and its filters.
struct FileDialogRequest {
    std::string title;
    std::string start_folder;
    std::vector<FileFilter> filters;
};

// What the folder dialog shows.
struct FolderDialogRequest {
    std::string title;
    std::string start_folder;
};

// The drop listener receives the page's drop event as a record:
// {"dataTransfer": {"files": [{"name": ..., "fullPath": "/abs/path"}, ...]}}.
using DropListener = std::function<void(const nlohmann::json& event)>;

class Window {
public:
    virtual ~Window() = default;

    // All of these may be called from any thread; they run on the toolkit's thread.
    virtual void move(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void minimize() = 0;
    // Maximises a normal window and restores a maximised one.
    virtual void toggle_maximized() = 0;
    // The last state the window reported; false once it is gone.
    virtual bool is_maximized() = 0;
    virtual void present() = 0;  // shows the window (un-minimised) in front of the others
    virtual void destroy() = 0;
    virtual void evaluate_script(const std::string& script) = 0;  // fire and forget; failures swallowed
    // True while the window has the keyboard focus, i.e. the user works in it; false
    // once it is gone. Never call it from code the toolkit's thread waits for.
    virtual bool is_active() = 0;
    // The size in pixels of the primary screen, where the window is placed; nullopt when
    // it cannot be read.
    virtual std::optional<std::pair<int, int>> screen_size() = 0;
    // Rounds the window's corners where the platform allows it; silent otherwise.
    virtual void round_corners() = 0;

    // Event handlers; attach before run(). Handlers may run on any thread.
    virtual void on_shown(std::function<void()> handler) = 0;
    virtual void on_loaded(std::function<void()> handler) = 0;
    // The window manager's close (not destroy()): the window closes only when allow
    // answers true. Runs on the toolkit's thread, so it must answer at once.
    virtual void on_close_request(std::function<bool()> allow) = 0;
    // The window is going (whichever way it closes): its last place and size.
    virtual void on_closing(std::function<void(const WindowPlace&)> handler) = 0;
    // The window was maximised (true) or restored (false).
    virtual void on_maximized_changed(std::function<void(bool maximized)> handler) = 0;

    // Shows the open-file dialog and waits for it (never call on the toolkit's thread).
    // The chosen paths; empty when cancelled.
    virtual std::vector<std::string> open_file_dialog(const FileDialogRequest& request) = 0;
    // Shows the folder dialog and waits for it (never on the toolkit's thread): the
    // chosen folder, "" when cancelled.
    virtual std::string choose_folder_dialog(const FolderDialogRequest& request) = 0;

    // A description of the first element matching the selector, or nullopt.
    // Throws std::runtime_error when the page cannot be asked.
    virtual std::optional<std::string> find_element(const std::string& selector) = 0;

    // Registers a native drop listener on the element matching selector: drops there
    // reach listener with full local paths, the page's default action is prevented.
    // Throws std::runtime_error when it cannot be registered.
    virtual void add_drop_listener(const std::string& selector, DropListener listener) = 0;
};

}  // namespace ovri
