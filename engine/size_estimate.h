// Telling the output's size before Start in quality mode, where the encoder takes the
// bytes each picture needs: a few short pieces of the source are encoded as the job
// would encode them, and their pictures' sizes scaled up to the whole length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_options.h"
#include "engine/media_info.h"
#include "engine/tools.h"

namespace ovri {

class ChildSlot;

// How the source is sampled: how many pieces, spread over its length, and how many
// output pictures each, by route. On the bench's 20 s 1080p sources at 60 fps:
// - frames repeated: a whole encode's keyframes after its first are encoded from what
//   the rate control learnt of the pictures before, and on a noisy still scene (which
//   x264 keys every 6 s) the groups they open are 1.6 times the size of the first. A
//   piece that starts the encoder afresh missed that by 27% (x265 39% over); encoding
//   a few pictures before a forced keyframe, uncounted, brought every source within
//   19% with H.264 and 14% with H.265 (6 to 24 such pictures did about as well; an odd
//   number puts the keyframe on a repeated picture, where the job's never fall). Pieces
//   of 24 pictures left a pan 34% short (the encoder had not settled), 40 within 15%.
// - in-between pictures: x264 makes every source picture a reference picture, and on
//   that noisy scene those shrink for a hundred pictures after the piece's keyframe:
//   two pieces of 30 came 33% over, 60 11%, 75 8% (the pan 18%, the rest within 5%),
//   at twice the time of 30. Pictures before a forced keyframe left it 27% over here
//   (its later groups start bigger and shrink as far), so these pieces start afresh.
struct SizeSampling {
    int pieces = 2;
    int frames = 30;         // frames repeated or dropped
    int motion_frames = 75;  // with in-between pictures
    int warm_up = 12;        // pictures before each frames-repeated piece's keyframe, not counted
};

// The sizes in bytes of the encoded pictures in ffmpeg's framecrc listing, in order.
std::vector<long long> picture_sizes_from(const std::string& framecrc);

// The whole output's video bytes from the pieces' picture sizes (each piece opening
// with a keyframe): the keyframes a whole encode makes (one every keyframe_interval
// pictures) at the pieces' keyframe size, the rest at the size of the pieces' middle
// half, where the encoder has settled after its keyframe and does not yet see the
// piece's end. nullopt without usable pieces.
std::optional<double> scaled_video_bytes(const std::vector<std::vector<long long>>& pieces, double total_pictures,
                                         int keyframe_interval);

// The ffmpeg command that encodes warm_up + frames output pictures of the source from
// start seconds on (decoded from the keyframe before), as the direct route encodes them
// (at 120 dropped, not blended: see the command) with encoder and with a keyframe forced
// at picture warm_up, listing each picture's size on standard output.
std::vector<std::string> size_sample_command(const std::string& ffmpeg, const std::string& source,
                                             const MediaInfo& info, const ConversionOptions& options,
                                             const std::string& encoder, double start, int frames,
                                             int warm_up = 0);

// The two commands of a trial piece on the motion route: a decoder writing the source
// pictures the output pictures fall between as yuv4mpeg, and an encoder taking frames
// the pictures at the target rate and listing each picture's size into listing.
struct MotionSampleCommands {
    std::vector<std::string> decoder;
    std::vector<std::string> encoder;
};
MotionSampleCommands motion_sample_commands(const std::string& ffmpeg, const std::string& source,
                                            const MediaInfo& info, const ConversionOptions& options,
                                            const std::string& encoder, double start, int frames,
                                            const std::string& listing);

// The output's size in bytes for source converted with options by the route the job
// takes (in-between pictures made as the job makes them, or frames repeated or
// dropped) with the software encoder of options.codec, its sound counted at the AAC
// rate the job encodes. Reads the keyframes near the pieces' starts, then runs its
// pieces side by side in slot (a cancel stops them with JobCancelled); nullopt when the
// source has no length or picture, or a piece fails.
std::optional<std::uintmax_t> estimate_output_size(const std::string& source, const MediaInfo& info,
                                                   const ConversionOptions& options, const ToolPaths& tools,
                                                   ChildSlot& slot, const SizeSampling& sampling = {});

}  // namespace ovri
