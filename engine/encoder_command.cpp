/*
 * Builds the part of an ffmpeg command that follows the inputs and filters: video encoder, rate
 * control, colour tags, sound and output file. A caller takes the encoder names for a codec in
 * order of preference and asks for a fresh argument list for each one it tries. The encoder's name
 * alone then steers that list, through its suffix or a part of it, so a new encoder has to fit
 * these name tests. Nothing here keeps state or starts a process.
 */
#include "engine/encoder_command.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "util/text_utils.h"

namespace ovri {

// setparams rewrites the frames' tags and leaves the pixels alone, so any real conversion has to
// come before it in the chain.
const char* const COLOR_709 = "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// Drops the fraction, so "59.94" gives 59; the 1e6 bound keeps the cast within int. Text that is
// no number throws.
int whole_frame_rate(const std::string& fps) {
    auto value = parse_decimal(fps);
    if (!value || std::fabs(*value) > 1e6) throw std::invalid_argument("Frame rate is not a number: " + fps);
    return static_cast<int>(std::trunc(*value));
}

std::string rate_text(double mbps) { return format_fixed(mbps, 1) + "M"; }

int thread_count() {
    // The standard lets hardware_concurrency return 0 when the count is unknown.
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 4;
}

std::vector<std::string> encoder_fallbacks(const std::string& codec, bool gpu) {
    // Any codec text other than "h265" ends up here, whatever gpu says.
    if (codec != "h265") return {"libx264"};
    if (gpu) return {"hevc_nvenc", "libx265", "hevc_mf"};
    return {"libx265"};
}

int encoder_quality_value(const std::string& vcodec, int quality) {
    const int q = std::clamp(quality, 0, 10);
    // This scale rises with quality (5 gives 60), while the two below fall (25 and 23). It is
    // tested first because "hevc_mf" also contains "hevc".
    if (vcodec.ends_with("_mf")) return 30 + 6 * q;
    // x265 and NVENC's HEVC look alike to x264 a few steps higher.
    if (contains(vcodec, "hevc") || contains(vcodec, "x265") || vcodec.ends_with("_nvenc")) return 35 - 2 * q;
    return 33 - 2 * q;
}

std::vector<std::string> encoder_output_args(const std::string& vcodec, const std::string& fps, const std::string& out,
                                             const RateControl& rate, bool copy_sound) {
    const int f = whole_frame_rate(fps);
    const bool hevc = contains(vcodec, "hevc") || contains(vcodec, "x265");
    const std::string level = hevc ? (f <= 60 ? "4.1" : "5.1") : (f <= 60 ? "4.2" : "5.2");
    const std::string profile = hevc ? "main" : "high";
    // Key frames lie at most ten seconds and at least one second apart: 600 and 60 frames at 60
    // fps.
    const std::string keyint = std::to_string(10 * f), min_keyint = std::to_string(f);
    const bool by_quality = rate.mode == RateControl::Mode::quality;
    const std::string quality = std::to_string(encoder_quality_value(vcodec, rate.quality));
    // An average bitrate may peak at half as much again, over two seconds' worth.
    const std::vector<std::string> average = {"-b:v", rate_text(rate.bitrate), "-maxrate", rate_text(1.5 * rate.bitrate),
                                              "-bufsize", rate_text(2 * rate.bitrate)};

    std::vector<std::string> t{"-c:v", vcodec};
    auto add = [&t](const std::vector<std::string>& more) { t.insert(t.end(), more.begin(), more.end()); };
    if (vcodec.ends_with("_mf")) {
        if (by_quality) add({"-rate_control", "quality", "-quality", quality});
        else add({"-rate_control", "u_vbr", "-b:v", rate_text(rate.bitrate)});
    } else if (vcodec.ends_with("_nvenc")) {
        add({"-preset", "p4", "-tune", "hq", "-profile:v", profile, "-level:v", level, "-rc", "vbr"});
        // A zero bitrate lifts the average target, leaving -cq in charge.
        if (by_quality) add({"-cq", quality, "-b:v", "0"});
        else add(average);
        add({"-g", keyint, "-bf", "0"});
    } else {
        add({"-preset", "medium"});
        if (by_quality) add({"-crf", quality});
        else add(average);
        add({"-profile:v", profile, "-level:v", level});
        if (hevc) add({"-x265-params", "keyint=" + keyint + ":min-keyint=" + min_keyint + ":bframes=4:ref=3:aq-mode=2:sao=1"});
        else add({"-x264-params", "keyint=" + keyint + ":min-keyint=" + min_keyint + ":bframes=3:ref=4:aq-mode=2"});
        // 0 lets x264 choose: half as many frame threads again as the cores it may run on
        // (a frame's thread often waits on the rows of the frame it refers to), at most
        // one per two rows of blocks.
        add({"-threads", hevc ? std::to_string(thread_count()) : "0"});
    }
    // Apple's players expect this tag on HEVC in MP4.
    if (hevc) add({"-tag:v", "hvc1"});
    add({"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", "-pix_fmt",
         "yuv420p", "-movflags", "+faststart"});
    if (copy_sound) add({"-c:a", "copy"});
    else add({"-c:a", "aac", "-b:a", "320k", "-ar", "48000", "-ac", "2"});
    // ffmpeg applies options to the file named after them, so out stays last.
    add({"-progress", "pipe:1", "-nostats", out});
    return t;
}

// Track 1 of input 0 gives "0:a:1?"; the question mark lets a source without that track encode
// silently instead of failing.
std::string sound_map(int input, int track) { return std::to_string(input) + ":a:" + std::to_string(track) + "?"; }

}  // namespace ovri
