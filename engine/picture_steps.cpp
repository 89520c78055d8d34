#include "engine/picture_steps.h"

#include <algorithm>

#include "engine/colour_conversion.h"
#include "engine/encoder_command.h"

namespace ovri {

std::string deinterlace_filter(const MediaInfo& info) {
    // bwdif keeps more detail than yadif in still parts; send_field gives every field its
    // own moment, so motion stays as smooth as the camera recorded it.
    if (!info.has_video || !info.interlaced) return "";
    // A stream found interlaced by its pictures has frames that do not say which field
    // comes first; bwdif would take the top one, and a bottom-first picture would jump
    // back and forth.
    const std::string parity = info.field_parity.empty() ? "auto" : info.field_parity;
    return "bwdif=mode=send_field:parity=" + parity + ":deint=all";
}

std::string size_filter(const MediaInfo& info, const ConversionOptions& options) {
    const int lines = options.max_lines;
    if (lines <= 0 || !info.has_video) return "";
    // Sizes as stored; the decoder turns a rotated picture upright before the filters,
    // which swaps them but not which one is shorter.
    if (info.width > 0 && info.height > 0 && std::min(info.width, info.height) <= lines) return "";
    const std::string n = std::to_string(lines);
    // -2 keeps the shape with an even size; min() never enlarges whatever the decoder
    // turns out to deliver.
    return "scale=w='if(gt(iw,ih),-2,min(iw," + n + "))':h='if(gt(iw,ih),min(ih," + n + "),-2)'";
}

std::string filter_chain(const std::vector<std::string>& filters) {
    std::string chain;
    for (const auto& f : filters) {
        if (f.empty()) continue;
        if (!chain.empty()) chain += ",";
        chain += f;
    }
    return chain;
}

std::string direct_route_filters(const MediaInfo& info, const ConversionOptions& options, bool blend) {
    // The colour is converted at the source's own rate: that costs a quarter of
    // converting blended 120 fps pictures. The fps filter, not the output's -r alone,
    // sets the rate: -r shows a repeated source's first picture once, and keeps a source
    // faster than the output two pictures past its end.
    const std::string conversion = info.has_video ? colour_conversion_filter(info.colour) : std::string();
    const std::string rate =
        blend && options.fps == "120" ? "minterpolate=fps=120:mi_mode=blend:scd=0" : "fps=" + options.fps;
    return filter_chain({deinterlace_filter(info), size_filter(info, options), conversion, rate, COLOR_709});
}

}  // namespace ovri
