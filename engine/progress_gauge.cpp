#include "engine/progress_gauge.h"

#include <algorithm>
#include <cmath>

namespace ovri {
namespace {

// Where a measure by bytes stops until the run ends: ffmpeg holds frames in hand after
// its last read.
constexpr double BYTES_CEILING = 0.99;
// Fewer bytes than this read by a child that is already making output means the system
// does not count them (wine counts none): they are no measure.
constexpr std::uint64_t COUNTED_BYTES = 1 << 20;

}  // namespace

double ProgressGauge::share(double seconds, std::optional<std::uint64_t> bytes_read) {
    const bool has_length = std::isfinite(length_) && length_ > 0;
    const bool has_time = std::isfinite(seconds) && seconds > 0;
    const double by_time = has_length && has_time ? seconds / length_ : 0;
    std::optional<double> by_bytes;
    if (bytes_read && *bytes_read >= COUNTED_BYTES && source_bytes_ > 0)
        by_bytes = std::min(static_cast<double>(*bytes_read) / static_cast<double>(source_bytes_), BYTES_CEILING);

    // A small source is read ahead too far for its bytes to tell anything.
    if (!by_bytes_ && by_bytes && source_bytes_ >= READ_AHEAD_BYTES) {
        // No length, one the output passed, or one the bytes read plainly contradict
        // (more than twice as fast or as slow, beyond what a varying bit rate does).
        by_bytes_ = !has_length || by_time > 1 || *by_bytes > 2 * by_time + 0.1 || by_time > 2 * *by_bytes + 0.1;
    }
    const double now = by_bytes_ && by_bytes ? *by_bytes : std::min(by_time, 1.0);
    done_ = std::max(done_, now);
    return done_;
}

double progress_in_band(double share, double lo, double hi) {
    const double p = lo + std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0) * (hi - lo);
    if (std::isfinite(p)) return p;
    return std::isfinite(lo) ? lo : 0.0;
}

}  // namespace ovri
