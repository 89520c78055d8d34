// Where each frame of a converted stream falls among the source's frames, in whole
// numbers, so that no rounding drifts over hours of video.
#pragma once

namespace ovri {

// Output frame k of a stream at target frames per second shows the source between its
// frame `before` and the next, at fraction t (0 <= t < 1) of the way; t == 0 is the
// source frame itself. The source runs at rate_num / rate_den frames per second.
struct FrameMoment {
    long long before = 0;
    double t = 0;
};
FrameMoment moment_of(long long k, long long rate_num, long long rate_den, int target);

// How many output frames fill the time of source_frames source frames.
long long output_frame_count(long long source_frames, long long rate_num, long long rate_den, int target);

}  // namespace ovri
