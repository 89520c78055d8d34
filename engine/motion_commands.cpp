/*
 * Builds argument lists for two ffmpeg processes without starting either; order matters
 * throughout, since ffmpeg applies options to the next input or output named.
 */
#include "engine/motion_commands.h"

#include "engine/colour_conversion.h"
#include "engine/picture_steps.h"
#include "engine/encoder_command.h"
#include "util/text_utils.h"

namespace ovri {

std::vector<std::string> motion_decoder_command(const std::string& ffmpeg, const std::string& source,
                                                const MediaInfo& info, const ConversionOptions& options,
                                                const std::vector<std::string>& seek, long long frames) {
    // Nine decimals let ffmpeg find the exact ratio again (29.970029970 is 30000/1001).
    const std::string filters =
        filter_chain({deinterlace_filter(info), size_filter(info, options), colour_conversion_filter(info.colour),
                      "fps=" + format_fixed(info.fps > 0 ? info.fps : 30.0, 9), "format=yuv420p"});
    std::vector<std::string> cmd{ffmpeg, "-nostdin", "-hide_banner"};
    cmd.insert(cmd.end(), seek.begin(), seek.end());
    // Capital V skips attached pictures, which a lower-case v could pick as the first stream.
    cmd.insert(cmd.end(), {"-i", source, "-map", "0:V:0", "-an", "-sn", "-dn", "-vf", filters});
    // The limit counts pictures leaving the fps filter, not source frames; zero or less means no
    // limit.
    if (frames > 0) cmd.insert(cmd.end(), {"-frames:v", std::to_string(frames)});
    cmd.insert(cmd.end(), {"-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "pipe:1"});
    return cmd;
}

std::vector<std::string> motion_encoder_command(const std::string& ffmpeg, const std::string& source,
                                                const SoundChoice& sound,
                                                const std::string& encoder, const ConversionOptions& options,
                                                const std::string& out) {
    // The pipe is input 0 and source input 1, hence the 1 passed to sound_map; reordering the
    // inputs means changing both maps.
    std::vector<std::string> cmd{ffmpeg, "-y", "-f", "yuv4mpegpipe", "-i", "pipe:0", "-i", source,
                                 "-map", "0:v:0", "-map", sound_map(1, sound.track), "-vf", COLOR_709, "-r", options.fps};
    auto tail = encoder_output_args(encoder, options.fps, out, options.rate, sound.copy);
    cmd.insert(cmd.end(), tail.begin(), tail.end());
    return cmd;
}

}  // namespace ovri
