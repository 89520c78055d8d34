/*
 * Turns the page's JSON into ConversionOptions and back. Each small reader judges one JSON value
 * and answers with a usable value or nullopt, and take writes a field only for a usable one. A bad
 * value therefore leaves that field at its default without touching the others, and read_options
 * needs no error path.
 */
#include "engine/conversion_options.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "util/path_text.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// Numbers are compared as doubles, not cut to int first, so 60.5 is refused rather than read as
// 60.
std::optional<std::string> fps_of(const nlohmann::json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "60" || s == "120") return s;
    } else if (v.is_number()) {
        const double d = v.get<double>();
        if (d == 60) return "60";
        if (d == 120) return "120";
    }
    return std::nullopt;
}

std::optional<std::string> codec_of(const nlohmann::json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "h264" || s == "h265") return s;
    }
    return std::nullopt;
}

std::optional<bool> switch_of(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
}

// 100 becomes 40 and 1 becomes 2. The finite test comes before the clamp, which would turn
// infinity into 40 and let NaN through.
std::optional<double> bitrate_of(const nlohmann::json& v) {
    std::optional<double> value;
    if (v.is_number()) value = v.get<double>();
    if (v.is_string()) value = parse_decimal(v.get<std::string>());
    // The number 0, like null, false and "", is a value not given.
    if (!value || !std::isfinite(*value) || (v.is_number() && *value == 0)) return std::nullopt;
    return std::clamp(*value, 2.0, 40.0);
}

// A JSON value of another type compares unequal to a text, so no type check is needed first.
std::optional<bool> keep_sound_of(const nlohmann::json& v) {
    if (v == "original") return true;
    if (v == "aac") return false;
    return std::nullopt;
}

std::optional<int> track_of(const nlohmann::json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // Written as a negated range so that NaN fails too. The range also keeps the cast to int
    // defined; 2.5 is refused, not rounded.
    if (!(d >= 0 && d < 1000) || d != std::floor(d)) return std::nullopt;
    return static_cast<int>(d);
}

std::optional<int> size_of(const nlohmann::json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    for (int lines : {0, 2160, 1440, 1080, 720})
        if (d == lines) return lines;
    return std::nullopt;
}

std::optional<RateControl::Mode> rate_mode_of(const nlohmann::json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "quality") return RateControl::Mode::quality;
        if (s == "bitrate") return RateControl::Mode::bitrate;
    }
    return std::nullopt;
}

std::optional<int> quality_of(const nlohmann::json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // Clamping before rounding keeps a huge number such as 1e300 within what lround can return;
    // 7.5 gives 8.
    return static_cast<int>(std::lround(std::clamp(d, 0.0, 10.0)));
}

std::optional<std::string> folder_of(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty() || s.find('\0') != std::string::npos) return std::nullopt;
    // A relative folder would depend on the program's working directory. Whether the folder exists
    // is not checked here.
    if (!path_from_utf8(s).is_absolute()) return std::nullopt;
    return s;
}

template <typename T, typename Read>
void take(const nlohmann::json& opts, const char* key, T& field, Read read) {
    auto it = opts.find(key);
    if (it == opts.end()) return;
    if (auto value = read(*it)) field = *value;
}

}  // namespace

ConversionOptions read_options(const nlohmann::json& opts) {
    ConversionOptions o;
    if (!opts.is_object()) return o;
    take(opts, "fps", o.fps, fps_of);
    take(opts, "codec", o.codec, codec_of);
    take(opts, "gpu", o.gpu, switch_of);
    take(opts, "rife", o.rife, switch_of);
    take(opts, "smooth", o.smooth, switch_of);
    take(opts, "size", o.max_lines, size_of);
    take(opts, "sound", o.keep_sound, keep_sound_of);
    take(opts, "track", o.sound_track, track_of);
    // Mode, quality and bitrate are read independently: a bitrate sent without "rate" is stored,
    // but the mode stays at quality and the encoder command then ignores it.
    take(opts, "rate", o.rate.mode, rate_mode_of);
    take(opts, "quality", o.rate.quality, quality_of);
    take(opts, "bitrate", o.rate.bitrate, bitrate_of);
    take(opts, "outputFolder", o.output_folder, folder_of);
    return o;
}

// An empty output_folder is written as "", which folder_of refuses, so reading it back still ends
// at the default "".
nlohmann::json options_json(const ConversionOptions& o) {
    return {{"fps", o.fps},
            {"codec", o.codec},
            {"gpu", o.gpu},
            {"rife", o.rife},
            {"smooth", o.smooth},
            {"rate", o.rate.mode == RateControl::Mode::quality ? "quality" : "bitrate"},
            {"quality", o.rate.quality},
            {"bitrate", o.rate.bitrate},
            {"size", o.max_lines},
            {"sound", o.keep_sound ? "original" : "aac"},
            {"outputFolder", o.output_folder}};
}

}  // namespace ovri
