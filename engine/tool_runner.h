// One ffmpeg run with progress reports and error capture, and the pieces of it that
// read ffmpeg's output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_events.h"

namespace ovri {

class ChildProcess;
class ChildSlot;
class PendingOutput;

// The stretch of the job's progress a run fills: its reports go from lo to hi as its
// output time goes from 0 to duration, or as it reads the source's bytes where the
// duration proves wrong (ProgressGauge).
struct ProgressBand {
    double duration = 0;
    std::string phase;
    std::string note;
    double lo = 0;
    double hi = 100;
    std::uint64_t source_bytes = 0;  // 0 when the run's input is no file of known size
};

// What a finished run left.
struct FfmpegRun {
    bool ok = false;         // exit code 0
    std::string error;       // why it failed, for the user; "" when ok
    std::string error_output;  // the end of its error output, kept for the output check
    std::vector<std::string> command;  // what ran, for the error log
    // When the run read its input to the end: the seconds of output it made from it,
    // by its own count. nullopt when it stopped early or cannot tell.
    std::optional<double> input_seconds;
};

// Runs cmd in slot and reports its progress (at most every 0.12 s, the first and the
// one ffmpeg ends with always)
// to events. A failed run is logged. With output, the hidden file's name reads as the
// output's own in what the user sees. Throws JobCancelled once the slot is cancelled,
// SpawnError when ffmpeg cannot start.
FfmpegRun run_ffmpeg(ChildSlot& slot, EngineEvents& events, const std::vector<std::string>& cmd,
                     const ProgressBand& band, const PendingOutput* output = nullptr);

// What a run of cmd that exited with code leaves: its error output (also saved as the
// latest), and for a failure why, for the user, and a record in the error log. Throws
// JobCancelled once the slot is cancelled.
FfmpegRun conclude_run(ChildSlot& slot, ChildProcess& child, int code, const std::vector<std::string>& cmd,
                       const PendingOutput* output = nullptr);

// Appends the command and the end of its error output to the private error log.
void log_failed_run(const std::vector<std::string>& cmd, const std::string& error_output);

// The output time in seconds of a progress line "out_time_ms=<microseconds>"; nullopt
// for other lines and for values that are no whole number or do not fit 64 bits.
// Empty counts as 0, and so does a negative time (ffmpeg's first block may carry
// INT64_MIN). The result is always finite and never negative.
std::optional<double> output_time_of(const std::string& line);

// lo + min(out_time / dur, 1) * (hi - lo): always between lo and hi. lo when dur is
// not a positive finite number or out_time is not positive and finite (so a report
// never carries -inf, inf or NaN).
double map_progress(double out_time, double dur, double lo, double hi);

// The last non-blank line of captured error output, without trailing white space,
// cut to its first 120 characters; "" when there is none.
std::string last_error_line(const std::string& text);

}  // namespace ovri
