/*
 * Reads colour tags and height from a parsed ffprobe stream, reducing absent, non-string and
 * placeholder tags to one empty value.
 */
#include "engine/colour_description.h"

#include <nlohmann/json.hpp>

namespace ovri {
namespace {

std::string tag(const nlohmann::json& stream, const char* key) {
    auto it = stream.find(key);
    if (it == stream.end() || !it->is_string()) return "";
    std::string v = it->get<std::string>();
    return v == "unknown" || v == "unspecified" ? std::string() : v;
}

}  // namespace

ColourDescription colour_description_from_stream(const nlohmann::json& stream) {
    ColourDescription d;
    if (!stream.is_object()) return d;
    d.pix_fmt = tag(stream, "pix_fmt");
    d.range = tag(stream, "color_range");
    d.matrix = tag(stream, "color_space");
    d.transfer = tag(stream, "color_transfer");
    d.primaries = tag(stream, "color_primaries");
    // Only a JSON integer counts: a height given as the string "1080" leaves 0, as does a missing
    // one.
    if (auto it = stream.find("height"); it != stream.end() && it->is_number_integer()) d.height = it->get<int>();
    return d;
}

}  // namespace ovri
