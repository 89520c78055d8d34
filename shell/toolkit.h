// The program's windows on one native toolkit: each a PageWindow, their page calls and
// event handlers on one worker pool, and the event loop they run in.
#pragma once

#include <memory>
#include <vector>

#include "util/background_thread.h"
#include "shell/page_protocol.h"
#include "shell/page_window.h"
#include "shell/window_toolkit.h"

namespace ovri {

class Toolkit {
public:
    explicit Toolkit(std::unique_ptr<NativeToolkit> native);
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Opens a window showing the page with exposed reachable from it. Toolkit's thread only.
    PageWindow& create_window(const WindowSettings& settings, ExposedObject exposed);
    // Runs the event loop on the calling thread until every window is destroyed. Page
    // calls still running then finish (waits on the windows are released); the ones
    // not yet started are dropped.
    void run();

private:
    std::unique_ptr<NativeToolkit> native_;
    // Page calls and window events; a dialog or a cancel may hold one worker for a while.
    WorkerPool calls_{4};
    std::vector<std::unique_ptr<PageWindow>> windows_;
};

}  // namespace ovri
