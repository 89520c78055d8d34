// The streaming route to a higher frame rate: one ffmpeg decodes the source into frames
// on a pipe, the program makes the in-between pictures (one worker per core, up to
// eight), and a second ffmpeg encodes every frame from a pipe, with the source's sound.
// No frame touches the disk, and memory stays bounded whatever the length and however
// many cores: at most max_frames_in_flight output pictures wait between the decoder and
// the encoder, with the source frames and pair studies they need.
#pragma once

#include <string>
#include <vector>

#include "engine/tool_runner.h"

namespace ovri {

class ChildSlot;
class EngineEvents;
class InBetweenMaker;
class PendingOutput;

struct MotionStreamSetup {
    // Writes the source's frames as 8-bit 4:2:0 yuv4mpeg, at a constant rate, to its
    // standard output.
    std::vector<std::string> decoder;
    // Reads yuv4mpeg at target frames per second from its standard input.
    std::vector<std::string> encoder;
    int target = 60;
    // Progress: output time against this duration, within band.lo..band.hi.
    ProgressBand band;
    int workers = 0;  // 0: motion_workers()
};

// What the stream made, besides the run's outcome.
struct MotionStreamCounts {
    long long source_frames = 0;
    long long written_frames = 0;
    long long cuts = 0;     // pairs taken as a scene cut: the nearer frame repeated
    long long blended = 0;  // pairs whose motion could not be trusted: cross-faded
};

// The workers that make the in-between pictures by default: one per core, at most
// MAX_MOTION_WORKERS. More would not go faster, since the encoder needs several times
// their work, but each one adds pictures in flight (and an allocator arena).
constexpr int MAX_MOTION_WORKERS = 8;
int motion_workers();
// Output pictures waiting between the decoder and the encoder, at most (workers 0:
// motion_workers()).
int max_frames_in_flight(int workers);

// Runs the stream in slot: the encoder's run as the result (its error output, or the
// decoder's when reading the source failed). Throws JobCancelled once the slot is
// cancelled, SpawnError when a tool cannot start.
FfmpegRun run_motion_stream(ChildSlot& slot, EngineEvents& events, const InBetweenMaker& maker,
                            const MotionStreamSetup& setup, const PendingOutput* output = nullptr,
                            MotionStreamCounts* counts = nullptr);

}  // namespace ovri
