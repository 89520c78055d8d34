// The GTK 3 + WebKitGTK implementation of the window toolkit, and the seams the
// window tests use to look inside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_toolkit.h"

namespace ovri {

// Loads GTK (X11 backend) and returns the toolkit. Throws std::runtime_error when no
// display can be opened. May be called more than once in a process (tests do).
std::unique_ptr<Toolkit> make_gtk_toolkit();

// Runs fn on the toolkit's thread and waits for it; runs it directly when called
// there. Returns false, without running fn, once the event loop has ended or when
// GTK was never loaded.
bool run_on_toolkit_thread(const std::function<void()>& fn);

namespace gtk_test {

// What the native window looks like, read on the toolkit's thread.
struct NativeFacts {
    std::string title;
    bool decorated = true;
    bool resizable = false;
    int x = 0, y = 0;            // root position of the window
    int width = 0, height = 0;   // its current size
    int min_width = 0, min_height = 0;
    std::string web_background;  // the web view's background as "#rrggbb"
    std::string page_uri;
    int icon_width = 0, icon_height = 0;  // the window icon's image; 0 without one
};
std::optional<NativeFacts> native_facts(Window& window);

// Replaces the open-file dialog for the scope: the fake runs on the toolkit's
// thread, receives the filters as the native dialog would (upper-case patterns
// added) and answers with the chosen paths.
using FakeFileDialog = std::function<std::vector<std::string>(const std::vector<FileFilter>&)>;
class FileDialogOverride {
public:
    explicit FileDialogOverride(FakeFileDialog fake);
    ~FileDialogOverride();
    FileDialogOverride(const FileDialogOverride&) = delete;
    FileDialogOverride& operator=(const FileDialogOverride&) = delete;
};

// Asks the window to close the way the window manager's close button does.
void request_close(Window& window);

// Delivers a drop of uris at (x, y) in the web view through the same handling as
// a real drag-and-drop.
void synthesise_drop(Window& window, int x, int y, const std::vector<std::string>& uris);

}  // namespace gtk_test
}  // namespace ovri
