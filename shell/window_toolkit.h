// The web-view window toolkit the shell is built on: a frameless native window that
// shows the page, exposes one host object's operations to it and evaluates scripts
// in it. One implementation per platform (window_toolkit_gtk.cpp here); nothing
// outside that file knows the toolkit's own types.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovri {

struct WindowSettings {
    std::string title;
    std::string page_path;  // local file shown in the window
    int width = 0, height = 0;
    int x = 0, y = 0;
    int min_width = 0, min_height = 0;
    bool frameless = true;
    bool easy_drag = false;  // dragging by any point of the surface
    std::string background = "#ffffff";
    bool resizable = true;
    // The window's icon: the image file when it loads, else the icon theme's icon_name.
    std::string icon_file;
    std::string icon_name;
};

// The operations of one host object as the page sees them: `window.Api.<name>(...args)`
// returns a Promise of the reply (a JSON value; null for "no value"). A call that
// throws rejects the promise with Error(what()). Calls run on worker threads.
struct ExposedObject {
    std::vector<std::string> operations;
    std::function<nlohmann::json(const std::string& op, const nlohmann::json& args)> call;
};

struct FileFilter {
    std::string label;                  // e.g. "Video (*.mp4;*.mov)"
    std::vector<std::string> patterns;  // e.g. "*.mp4"; matching ignores case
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
    virtual void present() = 0;  // shows the window (un-minimised) in front of the others
    virtual void destroy() = 0;
    virtual void evaluate_script(const std::string& script) = 0;  // fire and forget; failures swallowed
    // True while the window has the keyboard focus, i.e. the user works in it; false
    // once it is gone. Never call it from code the toolkit's thread waits for.
    virtual bool is_active() = 0;

    // Event handlers; attach before run(). Handlers may run on any thread.
    virtual void on_shown(std::function<void()> handler) = 0;
    virtual void on_loaded(std::function<void()> handler) = 0;
    // The window manager's close (not destroy()): the window closes only when allow
    // answers true. Runs on the toolkit's thread, so it must answer at once.
    virtual void on_close_request(std::function<bool()> allow) = 0;

    // Shows the open-file dialog and waits for it (never call on the toolkit's thread).
    // The chosen paths; empty when cancelled.
    virtual std::vector<std::string> open_file_dialog(const std::vector<FileFilter>& filters) = 0;

    // A description of the first element matching the selector, or nullopt.
    // Throws std::runtime_error when the page cannot be asked.
    virtual std::optional<std::string> find_element(const std::string& selector) = 0;

    // Registers a native drop listener on the element matching selector: drops there
    // reach listener with full local paths, the page's default action is prevented.
    // Throws std::runtime_error when it cannot be registered.
    virtual void add_drop_listener(const std::string& selector, DropListener listener) = 0;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;
    virtual Window& create_window(const WindowSettings& settings, ExposedObject exposed) = 0;
    // Runs the event loop on the calling thread until the window is destroyed.
    virtual void run() = 0;
};

// Screen and native-window seams (screen_*.cpp). Each may be called from any thread.
// The primary screen's size in pixels, or nullopt when it cannot be read.
std::optional<std::pair<int, int>> primary_screen_size();
// Rounds the corners of the program's top-level window titled `title`, where the
// platform allows it; silently does nothing otherwise.
void round_native_window_corners(const std::string& title);

// The one main window, set once before the event loop starts.
extern Window* WINDOW;

}  // namespace ovri
