// The conversion options the page sends with a start request, read with their defaults.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ovri {

struct ConversionOptions {
    std::string fps = "60";
    std::string codec = "h264";
    bool gpu = true;
    bool rife = true;
    double bitrate = 15;  // Mbit/s, 10 to 20
};

// Missing keys take their defaults. Truth values: false, 0, "", null, [] and {} are
// off, anything else on. Bitrate: empty-like or unreadable gives 15; clamped to 10..20.
ConversionOptions read_options(const nlohmann::json& opts);

// JavaScript-like truthiness of a page value.
bool truthy(const nlohmann::json& value);

}  // namespace ovri
