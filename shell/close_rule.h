// When the window manager's close may close the main window at once: only while no
// video is being converted and at most one waits. Otherwise the page asks the user
// first (ovriCloseAsked), and a close the user confirms comes back as the page's close.
#pragma once

#include "engine/current_source.h"
#include "engine/job_queue.h"
#include "shell/page_events.h"

namespace ovri {

class CloseRule {
public:
    // All three outlive the rule.
    CloseRule(const JobQueue& queue, CurrentSource& source, const PageEvents& events)
        : queue_(queue), source_(source), events_(events) {}

    // True when the window may close now; a source still being read then stops, since a
    // pipe that never delivers would hold the end up. False after asking the page.
    bool may_close();

private:
    const JobQueue& queue_;
    CurrentSource& source_;
    const PageEvents& events_;
};

}  // namespace ovri
