// The window's display connection lost (the desktop session crashed or ended, the
// window's client killed): GDK's own answer ends the process on the spot, leaving the
// conversion's ffmpeg and its hidden partial file behind.
#pragma once

#include <functional>

namespace ovri {

// While it exists, a lost display connection runs last_steps (on the thread that
// noticed it, with the loop no longer running), writes a line to the log and ends the
// process with status 1. Create it once the toolkit is up.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(std::function<void()> last_steps);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

}  // namespace ovri
