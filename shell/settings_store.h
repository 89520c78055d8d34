// What the window remembers between runs: the last conversion options (the output
// folder among them) and the window's size and place, in a small JSON file in the
// user's config folder. Only known keys with their types and ranges are read back, so
// a hand-edited file changes nothing but those values.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/conversion_options.h"

namespace ovri {

struct WindowGeometry {
    int width = 0;
    int height = 0;
    // The place, where the platform lets a program choose it.
    std::optional<int> x;
    std::optional<int> y;
    bool maximized = false;  // the size and place above are the ones it is restored to
};

struct Settings {
    ConversionOptions options;
    std::optional<WindowGeometry> window;
    std::string source_folder;  // where the last video was chosen; "" for none
};

// "<config>/ovripro-converter/settings.json"; nullopt when no config folder is known.
std::optional<std::filesystem::path> settings_file();

// The settings in file. A missing file gives the defaults quietly; an unreadable or
// broken one gives the defaults and one line to log.
using SettingsLog = std::function<void(const std::string&)>;
Settings read_settings(const std::filesystem::path& file, const SettingsLog& log = {});

// The settings as kept in the file, and read back from that form.
nlohmann::json settings_json(const Settings& settings);
Settings settings_from_json(const nlohmann::json& kept);

// Writes file whole or not at all (a temporary file beside it replaces it), making its
// folder when missing. "" on success, else why not.
std::string write_settings(const std::filesystem::path& file, const Settings& settings);

}  // namespace ovri
