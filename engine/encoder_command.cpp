#include "engine/encoder_command.h"

#include <cmath>
#include <stdexcept>
#include <thread>

#include "util/text_utils.h"

namespace ovri {

const char* const COLOR_709 = "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";

namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

int whole_frame_rate(const std::string& fps) {
    auto value = parse_decimal(fps);
    if (!value || std::fabs(*value) > 1e6) throw std::invalid_argument("Frame rate is not a number: " + fps);
    return static_cast<int>(std::trunc(*value));
}

std::string rate_text(double mbps) { return format_fixed(mbps, 1) + "M"; }

int thread_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 4;
}

std::vector<std::string> encoder_fallbacks(const std::string& codec, bool gpu) {
    if (codec != "h265") return {"libx264"};
    if (gpu) return {"hevc_nvenc", "libx265", "hevc_mf"};
    return {"libx265"};
}

std::vector<std::string> encoder_output_args(const std::string& vcodec, const std::string& fps, const std::string& out,
                                             double bitrate) {
    const int f = whole_frame_rate(fps);
    const bool hevc = contains(vcodec, "hevc") || contains(vcodec, "x265");
    const std::string level = hevc ? (f <= 60 ? "4.1" : "5.1") : (f <= 60 ? "4.2" : "5.2");
    const std::string profile = hevc ? "main" : "high";
    const std::string target = rate_text(bitrate), maxrate = rate_text(1.5 * bitrate), bufsize = rate_text(2 * bitrate);
    const std::string keyint = std::to_string(10 * f), min_keyint = std::to_string(f);

    std::vector<std::string> t;
    if (vcodec.ends_with("_mf")) {
        t = {"-c:v", vcodec, "-rate_control", "u_vbr", "-b:v", target};
    } else if (vcodec.ends_with("_nvenc")) {
        t = {"-c:v",   vcodec,  "-preset", "p4",     "-tune",    "hq",    "-profile:v", profile,
             "-level:v", level, "-rc",     "vbr",    "-b:v",     target,  "-maxrate",   maxrate,
             "-bufsize", bufsize, "-g",    keyint,   "-bf",      "0"};
    } else if (hevc) {
        t = {"-c:v", vcodec, "-preset", "medium", "-b:v", target, "-maxrate", maxrate, "-bufsize", bufsize,
             "-profile:v", profile, "-level:v", level, "-x265-params",
             "keyint=" + keyint + ":min-keyint=" + min_keyint + ":bframes=4:ref=3:aq-mode=2:sao=1",
             "-threads", std::to_string(thread_count())};
    } else {
        t = {"-c:v", vcodec, "-preset", "medium", "-b:v", target, "-maxrate", maxrate, "-bufsize", bufsize,
             "-profile:v", profile, "-level:v", level, "-x264-params",
             "keyint=" + keyint + ":min-keyint=" + min_keyint + ":bframes=3:ref=4:aq-mode=2",
             "-threads", std::to_string(thread_count())};
    }
    if (hevc) t.insert(t.end(), {"-tag:v", "hvc1"});
    t.insert(t.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range",
                       "tv", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "320k", "-ar",
                       "48000", "-ac", "2", "-progress", "pipe:1", "-nostats", out});
    return t;
}

}  // namespace ovri
