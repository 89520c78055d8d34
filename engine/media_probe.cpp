/*
 * Runs ffprobe as a child process and turns parts of its JSON answer into values. The query hands
 * back raw text; the caller parses it and passes single objects to the readers here, which check
 * that a member is present and of the right type before reading it, so an odd answer gives an
 * empty result. Both the summary and fps_from get their rate through parse_rate, but the summary
 * gives up when that fails while fps_from falls back. No state is kept between calls.
 */
#include "engine/media_probe.h"

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/short_run.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// The type check comes before get, so a size written as text or as a fraction counts as absent.
std::optional<long long> whole_member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<long long>();
}

}  // namespace

std::optional<std::string> run_probe_query(const std::string& ffprobe, const std::vector<std::string>& args,
                                           const std::string& path, ChildSlot* slot, std::chrono::seconds limit) {
    ChildSpec launch;
    launch.argv.push_back(ffprobe);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.argv.push_back(path);
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Discard;
    auto out = run_to_end(slot, launch, limit);
    // The text is passed on unparsed; media_info_from reports text that is not JSON as not
    // readable.
    if (!out) return std::nullopt;
    return std::move(out->out);
}

std::optional<double> text_seconds(const nlohmann::json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    const auto value = parse_decimal(it->get<std::string>());
    // Zero and negative times pass, so a caller that needs a positive one must test for it.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string summary_from_stream(const nlohmann::json& s, std::uintmax_t file_size) {
    if (!s.is_object()) return "";
    auto width = whole_member(s, "width");
    auto height = whole_member(s, "height");
    auto rate_it = s.find("r_frame_rate");
    if (!width || !height || rate_it == s.end() || !rate_it->is_string()) return "";
    auto rate = parse_rate(rate_it->get<std::string>());
    // "0/0" ends here with no summary, although fps_from reads the same text as 30.
    if (!rate) return "";
    // nearbyint rounds an exact half to the even neighbour (12.5 -> 12, 7.5 -> 8).
    const long long whole_rate = std::llround(std::nearbyint(*rate));
    // Units of 1024 * 1024 bytes: 12897485 bytes show as 12.3 MB.
    const double mib = static_cast<double>(file_size) / 1048576.0;
    return std::to_string(*width) + "\u00d7" + std::to_string(*height) + " \u00b7 " + std::to_string(whole_rate) +
           " fps \u00b7 " + format_fixed(mib, 1) + " MB";
}

std::optional<double> parse_rate(std::string_view text) {
    auto slash = text.find('/');
    // Exactly one slash is required: "30000/1001" gives about 29.97, but a bare "25" is refused,
    // so fps_from makes it 30.
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
    auto num = parse_decimal(text.substr(0, slash));
    std::string_view den_text = text.substr(slash + 1);
    auto den = trim(den_text).empty() ? std::optional<double>(1.0) : parse_decimal(den_text);
    if (!num || !den || *den == 0.0) return std::nullopt;
    return *num / *den;
}

double fps_from(const std::string& text) {
    return parse_rate(trim(text)).value_or(30.0);
}

}  // namespace ovri
