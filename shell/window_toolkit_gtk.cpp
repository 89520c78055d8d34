// The toolkit on GTK: its loop, which ends once every window is gone, and the windows
// it keeps (window_gtk.cpp). Every GTK call happens on the thread that loaded GTK
// (toolkit_thread_gtk.cpp).
#include "shell/window_toolkit_gtk.h"

#include <gtk/gtk.h>

#include <stdexcept>
#include <vector>

#include "shell/color_scheme_gtk.h"
#include "shell/web_view_gtk.h"
#include "shell/window_gtk.h"

namespace ovri {
namespace {

// Keeps the GTK main loop running for as long as a window is open. open_window counts each window
// in alive_ and hands it a callback that counts it off again; the last one quits the loop, and run
// then marks the loop as ended. make_gtk_toolkit has to come first, since it starts GTK and marks
// the calling thread as the one open_window accepts.
class GtkToolkit : public NativeToolkit {
public:
    GtkToolkit(FileDialog file_dialog, FolderDialog folder_dialog)
        : loop_(g_main_loop_new(nullptr, FALSE)),
          file_dialog_(std::move(file_dialog)),
          folder_dialog_(std::move(folder_dialog)),
          color_scheme_(follow_desktop_color_scheme()) {}
    ~GtkToolkit() override {
        // The windows go before the loop, because the callback each one holds refers to loop_ and
        // alive_.
        windows_.clear();
        g_main_loop_unref(loop_);
    }

    PageChannel page_channel() const override { return webkit_page_channel(); }

    NativeWindow& open_window(const WindowSettings& settings, const std::string& prelude,
                              NativeWindowEvents events) override {
        if (!on_toolkit_thread()) throw std::runtime_error("windows are created on the toolkit's thread");
        ++alive_;
        windows_.push_back(std::make_unique<GtkWebWindow>(settings, prelude, std::move(events), file_dialog_, folder_dialog_, [this] {
            // With two windows open, the first to go takes alive_ from 2 to 1 and the loop runs
            // on; the second takes it to 0.
            if (--alive_ == 0) g_main_loop_quit(loop_);
        }));
        return *windows_.back();
    }

    void run() override {
        // With no window open, no callback would be left to quit the loop and the call would not
        // return.
        if (alive_ > 0) g_main_loop_run(loop_);
        mark_loop_ended();
    }

    void post(std::function<void()> fn) override { post_to_toolkit(std::move(fn)); }
    bool call(const std::function<void()>& fn) override { return run_on_toolkit_thread(fn); }
    bool await(std::function<void(std::function<void()> done)> start) override {
        return await_toolkit(std::move(start));
    }

private:
    GMainLoop* loop_;
    FileDialog file_dialog_;
    FolderDialog folder_dialog_;
    int alive_ = 0;
    std::vector<std::unique_ptr<GtkWebWindow>> windows_;
    std::unique_ptr<DesktopColorScheme> color_scheme_;  // pages follow the desktop's light or dark
};

}  // namespace

std::unique_ptr<NativeToolkit> make_gtk_toolkit(FileDialog file_dialog, FolderDialog folder_dialog) {
    // GDK picks its backend when the display is opened, so this has to precede gtk_init_check.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the X display for the window");
    mark_toolkit_thread();
    return std::make_unique<GtkToolkit>(std::move(file_dialog), std::move(folder_dialog));
}

}  // namespace ovri
