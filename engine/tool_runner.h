// The pieces of the tool runner (Api::_run_ff) that read ffmpeg's output.
#pragma once

#include <optional>
#include <string>

namespace ovri {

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
