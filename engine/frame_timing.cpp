#include "engine/frame_timing.h"

namespace ovri {

FrameMoment moment_of(long long k, long long rate_num, long long rate_den, int target) {
    // Frame k is at k / target seconds, which is k * num / (den * target) source frames.
    const long long step = rate_den * target;
    const long long position = k * rate_num;
    return {position / step, static_cast<double>(position % step) / static_cast<double>(step)};
}

long long output_frame_count(long long source_frames, long long rate_num, long long rate_den, int target) {
    // source_frames * den * target / num, rounded to the nearest frame.
    const long long scaled = source_frames * rate_den * target;
    return (2 * scaled + rate_num) / (2 * rate_num);
}

}  // namespace ovri
