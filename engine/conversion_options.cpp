#include "engine/conversion_options.h"

#include <algorithm>
#include <cmath>

#include "engine/page_text.h"

namespace ovri {
namespace {

// The text form of an fps value: a text unchanged, a whole number as its digits.
// A whole-valued real (120.0) counts as that whole number; other reals keep their
// shortest form. null counts as missing.
std::string fps_text(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e9) return std::to_string((long long)d);
        return v.dump();
    }
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    return "60";
}

double bitrate_of(const nlohmann::json& v) {
    std::optional<double> value;
    if (!truthy(v) || v.is_array() || v.is_object()) {
        value = std::nullopt;
    } else if (v.is_boolean()) {
        value = 1.0;  // true reads as 1
    } else if (v.is_number()) {
        value = v.get<double>();
    } else if (v.is_string()) {
        value = parse_decimal(v.get<std::string>());
    }
    if (!value || !std::isfinite(*value)) return 15;
    return std::clamp(*value, 10.0, 20.0);
}

}  // namespace

bool truthy(const nlohmann::json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

ConversionOptions read_options(const nlohmann::json& opts) {
    ConversionOptions o;
    if (!opts.is_object()) return o;
    if (auto it = opts.find("fps"); it != opts.end() && !it->is_null()) o.fps = fps_text(*it);
    if (auto it = opts.find("codec"); it != opts.end()) o.codec = it->is_string() ? it->get<std::string>() : it->dump();
    if (auto it = opts.find("gpu"); it != opts.end()) o.gpu = truthy(*it);
    if (auto it = opts.find("rife"); it != opts.end()) o.rife = truthy(*it);
    if (auto it = opts.find("bitrate"); it != opts.end()) o.bitrate = bitrate_of(*it);
    return o;
}

}  // namespace ovri
