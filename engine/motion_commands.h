// The two ffmpeg commands around the streaming route: the decoder that hands over the
// source's frames, and the encoder that takes every frame back with the source's sound.
#pragma once

#include <string>
#include <vector>

#include "engine/conversion_options.h"
#include "engine/media_info.h"
#include "engine/sound_choice.h"

namespace ovri {

// The first real video stream of source (no cover art), deinterlaced when it is
// interlaced, brought down to the chosen size, colour-converted to BT.709 when it is
// not, at its own rate made constant (variable-rate phone clips included), as 8-bit
// 4:2:0 yuv4mpeg on standard output.
// With seek (arguments before the input, e.g. "-ss" and a time) and frames > 0, only
// that stretch: at most frames pictures from where seek starts.
std::vector<std::string> motion_decoder_command(const std::string& ffmpeg, const std::string& source,
                                                const MediaInfo& info, const ConversionOptions& options,
                                                const std::vector<std::string>& seek = {}, long long frames = 0);

// yuv4mpeg from standard input with the first sound track of source, encoded by encoder
// into out with the common output tail.
std::vector<std::string> motion_encoder_command(const std::string& ffmpeg, const std::string& source,
                                                const SoundChoice& sound,
                                                const std::string& encoder, const ConversionOptions& options,
                                                const std::string& out);

}  // namespace ovri
