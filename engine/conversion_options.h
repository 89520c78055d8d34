// The conversion options the page sends with a start request, read with their defaults.
// Only the values the page offers are taken; anything else (a missing key, another
// type, another text, " 60\n") takes the default, so no outside text reaches a file
// name or a command.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ovri {

struct ConversionOptions {
    std::string fps = "60";     // "60" or "120"
    std::string codec = "h264";  // "h264" or "h265"
    bool gpu = true;
    bool rife = true;
    // Below the target rate: in-between frames along the motion; off, 60 fps repeats frames.
    bool smooth = true;
    double bitrate = 15;  // Mbit/s, 10 to 20
};

// fps: the text "60" or "120", or those whole numbers (120.0 too).
// codec: the text "h264" or "h265", exactly.
// gpu, rife, smooth: true or false.
// bitrate: a finite number, or a text holding one (white space around allowed), clamped
// to 10..20; 0, null, false and "" give 15 as well.
ConversionOptions read_options(const nlohmann::json& opts);

}  // namespace ovri
