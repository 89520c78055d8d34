// The note a failed tool run shows: the line of its error output that says what went
// wrong, or that the tool was stopped by a signal.
#pragma once

#include <optional>
#include <string>

namespace ovri {

// From the tail of a tool's error output (raw bytes, any line ends) and the signal
// that ended it (nullopt when it exited by itself):
// - a signal gives "<tool> was stopped by signal 9 (Killed)"; so does ffmpeg's own
//   "received signal N" line (it catches SIGINT and SIGTERM and exits normally);
// - otherwise the last line that names a cause (a missing file, a permission, disk
//   space, invalid data, an unknown encoder, ...); else the last line that reports an
//   error; else the last other line that is not ffmpeg's banner, stream listing,
//   metadata, statistics or encoder summary; "" when there is none;
// - "[libx264 @ 0x5561...] text" reads "libx264: text", and a path before a ": reason"
//   is shortened to its file name, kept whole with a reason of at most 120 characters;
//   other notes at most 120 characters; valid UTF-8.
std::string failure_note(const std::string& stderr_tail, std::optional<int> killed_by_signal,
                         const std::string& tool = "ffmpeg");

// "9 (Killed)", "15 (Terminated)"; the number alone for signals without a known name.
std::string signal_description(int signal);

}  // namespace ovri
