// The diagnostics log "ovri_app.log" in the private temp folder: emptied at start
// unless another copy is running (then appended to),
// standard output and standard error pointed at it (so libraries' and children's
// writes land there too), fatal-fault dumps and escaped thread failures.
#pragma once

#include <string>

#include "util/background_thread.h"

namespace ovri {

// Opens the log and installs it, step by step; the first failing step ends the
// set-up (the program then runs without a log). True when every step succeeded.
bool set_up_diagnostics_log();

// Writes text (whole lines) to the log in one piece, so that children's output
// cannot land inside it; to standard error when there is no log.
void write_to_diagnostics_log(const std::string& text);

// Receiver of failures that escape a thread: kind, message and trace to the log.
void log_escaped_failure(const EscapedFailure& failure);

}  // namespace ovri
