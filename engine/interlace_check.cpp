#include "engine/interlace_check.h"

#include <algorithm>
#include <chrono>
#include <regex>

#include "engine/short_run.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// A third of the way in, but never past a point that leaves too few frames to judge.
constexpr double CHECK_POINT_SHARE = 1.0 / 3;
constexpr double SECONDS_KEPT_AFTER_POINT = 6;
// Fewer judged frames than this say nothing either way.
constexpr int LEAST_FRAMES = 20;
// One field order must beat progressive and the other order together by this much:
// sharp synthetic edges and heavy noise make a progressive picture look combed now
// and then, with both orders mixed, while a real interlaced stream keeps to one.
constexpr int CLEAR_MARGIN = 3;
// A stuck decoder must not hold the job.
constexpr std::chrono::seconds CHECK_LIMIT{60};

}  // namespace

std::optional<FieldCounts> field_counts_from(const std::string& ffmpeg_output) {
    static const std::regex report(
        R"(Multi frame detection: TFF:\s*(\d+)\s+BFF:\s*(\d+)\s+Progressive:\s*(\d+)\s+Undetermined:\s*(\d+))");
    std::optional<FieldCounts> last;
    for (std::sregex_iterator it(ffmpeg_output.begin(), ffmpeg_output.end(), report), end; it != end; ++it) {
        const auto& m = *it;
        auto number = [&](int i) { return static_cast<int>(std::min<long long>(parse_whole(m[i].str()).value_or(0), 1 << 30)); };
        last = FieldCounts{number(1), number(2), number(3), number(4)};
    }
    return last;
}

std::string interlaced_parity(const FieldCounts& c) {
    const bool top = c.top_first >= c.bottom_first;
    const long long leading = top ? c.top_first : c.bottom_first;
    const long long others = static_cast<long long>(top ? c.bottom_first : c.top_first) + c.progressive;
    if (leading < LEAST_FRAMES || leading < CLEAR_MARGIN * others) return "";
    return top ? "tff" : "bff";
}

std::vector<std::string> interlace_check_command(const std::string& ffmpeg, const std::string& path,
                                                 double duration) {
    std::vector<std::string> cmd{ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-v", "info"};
    const double point = std::min(duration * CHECK_POINT_SHARE, duration - SECONDS_KEPT_AFTER_POINT);
    if (point > 0) {
        // From the keyframe before the point: no frames decoded only to be dropped.
        cmd.insert(cmd.end(), {"-noaccurate_seek", "-ss", format_fixed(point, 3)});
    }
    cmd.insert(cmd.end(), {"-i", path, "-map", "0:V:0", "-vf", "idet", "-frames:v",
                           std::to_string(INTERLACE_CHECK_FRAMES), "-an", "-sn", "-dn", "-f", "null", "-"});
    return cmd;
}

MediaInfo with_scan_checked(const std::string& ffmpeg, const std::string& path, MediaInfo info, ChildSlot& slot) {
    if (!info.has_video || !info.scan_unstated || info.interlaced) return info;
    ChildSpec launch;
    launch.argv = interlace_check_command(ffmpeg, path, info.duration);
    launch.err = StderrMode::Capture;
    const auto out = run_to_end(&slot, launch, CHECK_LIMIT);
    if (!out) return info;
    const auto counts = field_counts_from(out->err);
    if (!counts) return info;
    const std::string parity = interlaced_parity(*counts);
    if (parity.empty()) return info;
    info.interlaced = true;
    info.field_parity = parity;
    info.fps = info.field_rate;
    return info;
}

}  // namespace ovri
