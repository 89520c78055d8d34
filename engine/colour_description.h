// A video stream's colour description as ffprobe reports it, and how the program
// reads it (full-range pixel formats, untagged streams).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ovri {

struct ColourDescription {
    std::string pix_fmt;    // "yuv420p", "yuvj420p", "yuv420p10le", ...; "" when unknown
    std::string range;      // color_range: "tv", "pc"; "" when untagged
    std::string matrix;     // color_space: "bt709", "smpte170m", "bt470bg", "bt2020nc", ...; ""
    std::string transfer;   // color_transfer: "bt709", "smpte2084", "arib-std-b67", ...; ""
    std::string primaries;  // color_primaries: "bt709", "bt2020", "smpte170m", ...; ""
    int height = 0;         // picture height; decides what an untagged matrix means
};

// The description in one ffprobe stream object (fields pix_fmt, color_range,
// color_space, color_transfer, color_primaries, height); missing or "unknown"
// fields stay "".
ColourDescription colour_description_from_stream(const nlohmann::json& stream);

}  // namespace ovri
