// What one platform's web-view toolkit provides, and nothing more: a thread that owns
// every window, a frameless native window showing a local page, scripts evaluated in
// it, the page's messages as raw text, file drops as a point and URIs, the open-file
// dialog, and the screen. The GTK 3 + WebKitGTK one is window_toolkit_gtk.cpp and its
// *_gtk.cpp neighbours. The page protocol, element lookups and drop targets are built
// on these primitives, the same for every platform (page_window.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/window.h"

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
    // The background instead when the desktop prefers a light look; empty: background always.
    std::string light_background;
    bool resizable = true;
    // The window's icon: the image file when it loads, else the icon theme's icon_name.
    std::string icon_file;
    std::string icon_name;
    bool maximized = false;  // opens maximised (its normal size is still width x height)
};

// How scripts in the page reach the host on one toolkit, as script text that the page
// prelude (page_prelude.h) is built around.
struct PageChannel {
    std::string setup;        // statements run first, before the rest of the prelude
    std::string send;         // a function of one string, the message, giving a Promise of the reply
    std::string window_drag;  // an expression telling the host the user starts dragging the window
    // A function of one string, the edge ("n", "se", ...), telling the host the user
    // starts resizing the window by that edge.
    std::string window_resize;
};

// The host's answer to one message of the page.
struct PageAnswer {
    enum class Kind {
        Reply,  // text is the reply as JSON; the page's promise resolves with it
        Error,  // text is a message; the page's promise is rejected with Error(text)
        None,   // the page's promise settles with no value
    };
    Kind kind = Kind::None;
    std::string text;
};
// Answers one message; called exactly once, on the toolkit's thread.
using AnswerPage = std::function<void(const PageAnswer& answer)>;

// What a script evaluated in the page came to.
struct ScriptResult {
    nlohmann::json value;  // null for undefined, null, or a value JSON cannot carry
    std::string error;     // why it failed; empty when it ran
};
using ScriptDone = std::function<void(const ScriptResult& result)>;

// What a native window reports. Each runs on the toolkit's thread and must return at once.
struct NativeWindowEvents {
    std::function<void()> shown;             // on screen for the first time
    std::function<void()> loaded;            // the page finished loading
    std::function<bool()> close_requested;   // the window manager's close: true lets it close
    std::function<void(const std::string& message, AnswerPage answer)> message;  // sent by PageChannel::send
    std::function<void(int x, int y, const std::vector<std::string>& uris)> drop;  // files dropped at (x, y) of the page
    std::function<void(const WindowPlace& place)> closing;  // going: its last place and size
    std::function<void(bool maximized)> maximized_changed;  // maximised or restored
};

// One native window showing the page. Toolkit's thread only; once the window is gone
// each call does nothing, or answers as a missing window would.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual bool alive() const = 0;
    virtual void move(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void minimize() = 0;
    // Maximises a normal window and restores a maximised one.
    virtual void toggle_maximized() = 0;
    virtual bool is_maximized() const = 0;
    virtual void present() = 0;
    virtual void destroy() = 0;
    virtual bool is_active() const = 0;
    // The size of the primary screen, where the window is placed; nullopt when it cannot be read.
    virtual std::optional<std::pair<int, int>> screen_size() const = 0;
    // Rounds the window's corners where the platform allows it (and keeps them rounded
    // as it is resized); silent otherwise.
    virtual void round_corners() = 0;
    // Evaluates script in the page; done, when given, receives the outcome later on this thread.
    virtual void evaluate_script(const std::string& script, ScriptDone done) = 0;
    // Shows the open-file dialog; answer receives the chosen paths (none when cancelled),
    // then or later on this thread.
    virtual void open_file_dialog(const FileDialogRequest& request,
                                  std::function<void(std::vector<std::string>)> answer) = 0;
    // Shows the folder dialog; answer receives the chosen folder ("" when cancelled).
    virtual void choose_folder(const FolderDialogRequest& request, std::function<void(std::string)> answer) = 0;
};

class NativeToolkit {
public:
    virtual ~NativeToolkit() = default;

    // How the page's scripts reach the host here.
    virtual PageChannel page_channel() const = 0;
    // Opens a window showing settings.page_path, with prelude run in the page before any
    // of the page's own scripts. Toolkit's thread only; the toolkit keeps the window.
    virtual NativeWindow& open_window(const WindowSettings& settings, const std::string& prelude,
                                      NativeWindowEvents events) = 0;
    // Runs the event loop on the calling thread until every window is destroyed; after
    // it, nothing is posted any more and every wait is released.
    virtual void run() = 0;

    // Queues fn for the toolkit's thread, from any thread; dropped once the loop has ended.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn on the toolkit's thread and waits for it; runs it directly when called
    // there. False, without running fn, once the loop has ended.
    virtual bool call(const std::function<void()>& fn) = 0;
    // Starts work on the toolkit's thread and waits until it calls done, there, at once
    // or later. False when the loop ended first. Throws std::runtime_error when called
    // on the toolkit's thread, which would wait for itself.
    virtual bool await(std::function<void(std::function<void()> done)> start) = 0;
};

// The primary screen's size in pixels, or nullopt when it cannot be read (screen_*.cpp),
// for placing a window before it exists. May be called from any thread.
std::optional<std::pair<int, int>> primary_screen_size();

}  // namespace ovri
