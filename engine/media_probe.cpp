#include "engine/media_probe.h"

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/api.h"
#include "engine/child_slot.h"
#include "engine/page_text.h"

namespace ovri {
namespace {

constexpr std::chrono::seconds QUERY_LIMIT{20};

// "num/den" with an empty denominator counting as 1; nullopt for anything else,
// a zero denominator included.
std::optional<double> parse_rate(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    auto num = parse_decimal(text.substr(0, slash));
    std::string_view den_text = text.substr(slash + 1);
    auto den = trim(den_text).empty() ? std::optional<double>(1.0) : parse_decimal(den_text);
    if (!num || !den || *den == 0.0) return std::nullopt;
    return *num / *den;
}

std::optional<long long> whole_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

}  // namespace

namespace {

// One query's output; nullopt when it could not run, timed out or was cancelled
// (then JobCancelled is thrown).
std::optional<ChildProcess::Output> query(ChildSpec launch, ChildSlot* slot) {
    launch.out = StdoutMode::Capture;
    std::optional<ChildProcess::Output> out;
    try {
        auto child = slot ? slot->start(launch, immediate_stop_plan()) : start_child(launch);
        out = child->communicate(QUERY_LIMIT);
    } catch (const SpawnError&) {
        return std::nullopt;
    }
    if (slot) slot->throw_if_cancelled();
    return out;
}

}  // namespace

std::optional<std::string> run_probe_query(const std::vector<std::string>& args, const std::string& path,
                                           ChildSlot* slot) {
    ChildSpec launch;
    launch.argv.push_back(FFPROBE);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.argv.push_back(path);
    launch.err = StderrMode::Discard;
    auto out = query(std::move(launch), slot);
    if (!out) return std::nullopt;
    return out->out;
}

std::string summary_from(const std::string& json_text, std::uintmax_t file_size) {
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "";
    auto streams = doc.find("streams");
    if (streams == doc.end() || !streams->is_array() || streams->empty()) return "";
    return summary_from_stream((*streams)[0], file_size);
}

std::string summary_from_stream(const nlohmann::json& s, std::uintmax_t file_size) {
    if (!s.is_object()) return "";
    auto width = whole_member(s, "width");
    auto height = whole_member(s, "height");
    auto rate_it = s.find("r_frame_rate");
    if (!width || !height || rate_it == s.end() || !rate_it->is_string()) return "";
    auto rate = parse_rate(rate_it->get<std::string>());
    if (!rate) return "";
    // nearbyint rounds an exact half to the even neighbour (12.5 -> 12, 7.5 -> 8).
    const long long whole_rate = std::llround(std::nearbyint(*rate));
    const double mib = static_cast<double>(file_size) / 1048576.0;
    return std::to_string(*width) + "\u00d7" + std::to_string(*height) + " \u00b7 " + std::to_string(whole_rate) +
           " fps \u00b7 " + format_fixed(mib, 1) + " MB";
}

double duration_from(const std::string& text) {
    return parse_decimal(text).value_or(0.0);
}

double fps_from(const std::string& text) {
    return parse_rate(trim(text)).value_or(30.0);
}

std::string Api::_probe(const std::string& path) const {
    auto out = run_probe_query({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,r_frame_rate", "-of", "json"},
                               path);
    if (!out) return "";
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return "";
    return summary_from(*out, size);
}

double Api::_duration(const std::string& path, ChildSlot* slot) const {
    auto out =
        run_probe_query({"-v", "error", "-show_entries", "format=duration", "-of", "default=nk=1:nw=1"}, path, slot);
    return out ? duration_from(*out) : 0.0;
}

double Api::_fps(const std::string& path, ChildSlot* slot) const {
    auto out = run_probe_query(
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate", "-of", "default=nk=1:nw=1"},
        path, slot);
    return out ? fps_from(*out) : 30.0;
}

VideoPresence video_presence(const std::string& path, ChildSlot* slot) {
    ChildSpec launch;
    launch.argv = {FFPROBE, "-v", "error", "-select_streams", "v", "-show_entries",
                   "stream=codec_type:stream_disposition=attached_pic", "-of", "json", path};
    auto out = query(std::move(launch), slot);
    try {
        if (!out || out->exit_code != 0) return VideoPresence::Unknown;
        auto doc = nlohmann::json::parse(out->out, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return VideoPresence::Unknown;
        for (const auto& s : doc.value("streams", nlohmann::json::array())) {
            const auto disposition = s.value("disposition", nlohmann::json::object());
            if (disposition.value("attached_pic", 0) == 0) return VideoPresence::Yes;
        }
        return VideoPresence::No;
    } catch (const std::exception&) {
        return VideoPresence::Unknown;
    }
}

}  // namespace ovri
