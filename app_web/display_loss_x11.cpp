// The lost X connection: Xlib calls the I/O error handler and ends the process if it
// returns, so the program's orderly end runs inside the handler.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "app_web/display_loss.h"
#include "shell/toolkit_thread_gtk.h"

namespace ovri {
namespace {

std::mutex g_mu;
std::function<void()> g_last_steps;
XIOErrorHandler g_previous = nullptr;

int on_lost_connection(Display*) {
    std::function<void()> steps;
    {
        std::lock_guard lock(g_mu);
        steps = g_last_steps;
    }
    std::fputs("[exit] the display connection was lost: stopping the job and ending\n", stderr);
    std::fflush(stderr);
    // Nothing can wait for the window any more: callers waiting on it give up.
    mark_loop_ended();
    if (steps) {
        try {
            steps();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    ::_exit(1);
}

}  // namespace

DisplayLossWatch::DisplayLossWatch(std::function<void()> last_steps) {
    std::lock_guard lock(g_mu);
    g_last_steps = std::move(last_steps);
    g_previous = XSetIOErrorHandler(on_lost_connection);
}

DisplayLossWatch::~DisplayLossWatch() {
    std::lock_guard lock(g_mu);
    XSetIOErrorHandler(g_previous);
    g_last_steps = nullptr;
}

}  // namespace ovri
