/*
 * Asks ffprobe which packets lie around each wanted moment, keeps the keyframes among them and
 * moves each start onto the nearest one that fits. find_piece_starts drives the other three
 * functions in turn, and nothing is kept between calls. ffprobe answers on the file's own clock
 * while starts count from its first moment, so start_time is added before the query and taken off
 * the answer.
 */
#include "engine/piece_starts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/media_info.h"
#include "engine/media_probe.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// How far from a wanted start a keyframe may be: half a typical download's keyframe
// interval, so that one of the two around a wanted start is near enough (and at most
// half of each piece's stretch of the length).
constexpr double KEYFRAME_REACH_S = 5.0;
// A file that cannot be read this quickly is sampled where it was meant to be.
constexpr std::chrono::seconds QUERY_LIMIT{1};

}  // namespace

std::vector<std::string> keyframe_query(const std::vector<double>& moments, double reach) {
    std::string intervals;
    // Moments 12.5 and 40 with a reach of 5 give "12.500%17.500,40.000%45.000".
    for (const double m : moments) {
        if (!intervals.empty()) intervals += ",";
        intervals += format_fixed(m, 3) + "%" + format_fixed(m + reach, 3);
    }
    return {"-v", "error", "-select_streams", "V:0", "-read_intervals", intervals,
            "-show_entries", "packet=pts_time,flags", "-of", "json"};
}

std::vector<double> keyframes_from(const std::string& ffprobe_json) {
    std::vector<double> keyframes;
    // With exceptions turned off, malformed JSON comes back as a discarded value and ends as an
    // empty list, which leaves the wanted starts as they are.
    const auto doc = nlohmann::json::parse(ffprobe_json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return keyframes;
    const auto packets = doc.find("packets");
    if (packets == doc.end() || !packets->is_array()) return keyframes;
    for (const auto& p : *packets) {
        if (!p.is_object()) continue;
        const auto flags = p.find("flags");
        if (flags == p.end() || !flags->is_string()) continue;
        if (flags->get<std::string>().find('K') == std::string::npos) continue;
        if (const auto at = text_seconds(p, "pts_time")) keyframes.push_back(*at);
    }
    std::sort(keyframes.begin(), keyframes.end());
    // unique drops only equal neighbours, so the sort has to come first.
    keyframes.erase(std::unique(keyframes.begin(), keyframes.end()), keyframes.end());
    return keyframes;
}

std::vector<double> starts_at_keyframes(const std::vector<double>& wanted, const std::vector<double>& keyframes,
                                        double piece, double duration, double reach) {
    std::vector<double> starts;
    double free_from = -std::numeric_limits<double>::infinity();
    for (const double w : wanted) {
        std::optional<double> best;
        for (const double k : keyframes) {
            // With piece 4, reach 5, duration 60 and keyframes 18, 22 and 27, wanted 20 takes 18,
            // as a tie keeps the earlier one; wanted 24 then takes 22, just where the first piece
            // ends.
            if (std::abs(k - w) > reach || k < free_from || k < 0 || k + piece > duration) continue;
            if (!best || std::abs(k - w) < std::abs(*best - w)) best = k;
        }
        starts.push_back(best.value_or(w));
        free_from = starts.back() + piece;
    }
    return starts;
}

std::vector<double> find_piece_starts(const std::string& ffprobe, const std::string& source, const MediaInfo& info,
                                      const std::vector<double>& wanted, double piece, ChildSlot& slot) {
    if (wanted.empty()) return wanted;
    const double start_time = std::isfinite(info.start_time) ? info.start_time : 0.0;
    // Three pieces in 12 seconds give a reach of 2, in 60 seconds the full 5; the empty check
    // above keeps the divisor from being zero.
    const double reach = std::min(KEYFRAME_REACH_S, info.duration / static_cast<double>(wanted.size()) / 2);
    std::vector<double> moments;
    for (const double w : wanted) moments.push_back(start_time + w);
    const auto answer = run_probe_query(ffprobe, keyframe_query(moments, reach), source, &slot, QUERY_LIMIT);
    // Checked before the missing answer, or a cancel could pass for an unreadable file.
    slot.throw_if_cancelled();
    if (!answer) return wanted;
    std::vector<double> keyframes = keyframes_from(*answer);
    for (double& k : keyframes) k -= start_time;
    return starts_at_keyframes(wanted, keyframes, piece, info.duration, reach);
}

}  // namespace ovri
