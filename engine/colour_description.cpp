#include "engine/colour_description.h"

#include "engine/media_probe.h"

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
    if (auto it = stream.find("height"); it != stream.end() && it->is_number_integer()) d.height = it->get<int>();
    return d;
}

std::optional<ColourDescription> probe_colour_description(const std::string& path, ChildSlot* slot) {
    auto out = run_probe_query({"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=pix_fmt,color_range,color_space,color_transfer,color_primaries,height", "-of",
                                "json"},
                               path, slot);
    if (!out) return std::nullopt;
    auto doc = nlohmann::json::parse(*out, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto streams = doc.find("streams");
    if (streams == doc.end() || !streams->is_array() || streams->empty()) return std::nullopt;
    return colour_description_from_stream((*streams)[0]);
}

}  // namespace ovri
