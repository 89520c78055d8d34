/*
 * Grants or defers a close from the queue's state.
 */
#include "shell/close_rule.h"

namespace ovri {

bool CloseRule::may_close() {
    if (!queue_.running() && queue_.waiting_paths().size() <= 1) {
        source_.stop_reading();
        return true;
    }
    // Source reading goes on, as the user may stay.
    events_.send("ovriCloseAsked()");
    return false;
}

}  // namespace ovri
