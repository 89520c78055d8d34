// How every conversion encodes: the encoders a conversion tries, and the end of every
// ffmpeg encode command (the "output tail").
#pragma once

#include <string>
#include <vector>

#include "engine/conversion_options.h"

namespace ovri {

// Tags every frame as BT.709, limited range, without converting pixels; the last filter
// of every encode's chain.
extern const char* const COLOR_709;

// The fps text read as a decimal number, cut toward zero. Throws std::invalid_argument
// when the text is no number.
int whole_frame_rate(const std::string& fps);

// A rate of Mbit/s as ffmpeg takes it: one decimal and "M" (15 -> "15.0M").
std::string rate_text(double mbps);

// Logical processors, or 4 when unknown.
int thread_count();

// The encoders a conversion tries for the page's codec ("h264" or "h265"), in order:
// with gpu, H.265 tries the hardware encoders around the software one.
std::vector<std::string> encoder_fallbacks(const std::string& codec, bool gpu);

// The encoder's own quality number for a quality of 0 (smallest file) to 10 (best
// picture): CRF for libx264 and libx265, CQ for NVENC (lower is better), and Media
// Foundation's quality (higher is better). Quality 5 gives libx264 its own default.
int encoder_quality_value(const std::string& vcodec, int quality);

// The end of every encode command after its input and filters: encoder and its rate
// control, the BT.709 tags, yuv420p, the sound (AAC stereo, or copied as it is),
// progress on standard output, and the output file out.
std::vector<std::string> encoder_output_args(const std::string& vcodec, const std::string& fps, const std::string& out,
                                             const RateControl& rate, bool copy_sound = false);

// The map of a sound track, counted among the input's sound tracks; "?" lets a source
// without it convert with no sound.
std::string sound_map(int input, int track);

}  // namespace ovri
