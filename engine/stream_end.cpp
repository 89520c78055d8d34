#include "engine/stream_end.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/media_info.h"
#include "engine/media_probe.h"
#include "engine/output_check.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// A container without an index may be read from its start to reach the end: past
// this, the claim stands rather than the user waiting.
constexpr std::chrono::seconds END_READ_LIMIT{3};

}  // namespace

std::vector<std::string> stream_end_query(double from_seconds) {
    return {"-v", "error", "-read_intervals", format_fixed(std::max(0.0, from_seconds), 3) + "%+#" +
                                                  std::to_string(STREAM_END_PACKETS),
            "-show_entries", "packet=codec_type,pts_time,dts_time,duration_time", "-of", "json"};
}

std::optional<double> stream_end_from(const std::string& ffprobe_json, double start_seconds) {
    const auto doc = nlohmann::json::parse(ffprobe_json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto packets = doc.find("packets");
    if (packets == doc.end() || !packets->is_array() || packets->empty()) return std::nullopt;
    if (packets->size() >= static_cast<std::size_t>(STREAM_END_PACKETS)) return std::nullopt;
    std::optional<double> end;
    for (const auto& p : *packets) {
        if (!p.is_object()) continue;
        const std::string type = p.value("codec_type", "");
        // Subtitles and data may last past the sound and pictures that make the video.
        if (type != "video" && type != "audio") continue;
        auto at = text_seconds(p, "pts_time");
        if (!at) at = text_seconds(p, "dts_time");
        if (!at) continue;
        const double until = *at + text_seconds(p, "duration_time").value_or(0.0);
        end = std::max(end.value_or(until), until);
    }
    if (!end) return std::nullopt;
    const double seconds = *end - (std::isfinite(start_seconds) ? start_seconds : 0.0);
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

bool claim_plainly_wrong(double claimed, double read) {
    if (!std::isfinite(claimed) || !std::isfinite(read) || claimed <= 0 || read <= 0) return false;
    return std::abs(claimed - read) > duration_tolerance(std::max(claimed, read));
}

void check_stated_length(MediaInfo& info, const std::string& ffprobe, const std::string& path, ChildSlot* slot) {
    if (!info.readable || !info.has_video || !(info.duration > 0)) return;
    // The seek lands on the last key picture at or before the claimed end; a claim past
    // the real end lands on the file's last one.
    const auto answer = run_probe_query(ffprobe, stream_end_query(info.start_time + info.duration), path, slot,
                                        END_READ_LIMIT);
    if (!answer) return;
    const auto end = stream_end_from(*answer, info.start_time);
    if (!end || !claim_plainly_wrong(info.duration, *end)) return;
    // A cut download keeps the claim its tables made.
    if (info.header_duration <= 0) info.header_duration = info.duration;
    info.duration = *end;
}

}  // namespace ovri
