// The streaming route to a higher frame rate: one ffmpeg decodes the source into frames
// on a pipe, the program makes the in-between pictures (one worker per core), and a
// second ffmpeg encodes every frame from a pipe, with the source's sound. No frame
// touches the disk, and memory stays bounded whatever the length: at most
// max_frames_in_flight output pictures wait between the decoder and the encoder, with
// the source frames and pair studies they need.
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
    int workers = 0;  // 0: one per core
};

// What the stream made, besides the run's outcome.
struct MotionStreamCounts {
    long long source_frames = 0;
    long long written_frames = 0;
    long long cuts = 0;     // pairs taken as a scene cut: the nearer frame repeated
    long long blended = 0;  // pairs whose motion could not be trusted: cross-faded
};

// Output pictures waiting between the decoder and the encoder, at most.
int max_frames_in_flight(int workers);

// Runs the stream in slot: the encoder's run as the result (its error output, or the
// decoder's when reading the source failed). Throws JobCancelled once the slot is
// cancelled, SpawnError when a tool cannot start.
FfmpegRun run_motion_stream(ChildSlot& slot, EngineEvents& events, const InBetweenMaker& maker,
                            const MotionStreamSetup& setup, const PendingOutput* output = nullptr,
                            MotionStreamCounts* counts = nullptr);

}  // namespace ovri
