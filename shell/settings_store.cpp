/*
 * Turns Settings into JSON text on disk and back. Reading parses the file and then picks out known
 * keys, dropping a window value that fails its check, so a damaged file leads to defaults and a
 * log line. Writing builds the whole text in a temporary file beside the target and swaps it in
 * only after it has been closed without error.
 */
#include "shell/settings_store.h"

#include <cmath>
#include <fstream>
#include <random>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/platform/temp_paths.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

// A whole number within [low, high]; anything else is not a value.
std::optional<int> whole_within(const nlohmann::json& kept, const char* key, int low, int high) {
    auto it = kept.find(key);
    if (it == kept.end() || !it->is_number()) return std::nullopt;
    const double d = it->get<double>();
    // The range is checked before the cast, since converting a double that doesn't fit an int is
    // undefined. For a width, 800 and 800.0 both give 800, while 800.5 and 40000 are refused.
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high) return std::nullopt;
    return static_cast<int>(d);
}

std::optional<WindowGeometry> window_of(const nlohmann::json& kept) {
    auto it = kept.find("window");
    if (it == kept.end() || !it->is_object()) return std::nullopt;
    auto width = whole_within(*it, "width", 100, 32768);
    auto height = whole_within(*it, "height", 100, 32768);
    // A size needs both sides, so one bad side drops the whole window entry, place and maximized
    // flag included.
    if (!width || !height) return std::nullopt;
    WindowGeometry g{*width, *height, std::nullopt, std::nullopt};
    auto x = whole_within(*it, "x", -32768, 32768);
    auto y = whole_within(*it, "y", -32768, 32768);
    // The place counts only as a pair: x 50 with no usable y leaves both unset and keeps the size.
    if (x && y) {
        g.x = x;
        g.y = y;
    }
    auto maximized = it->find("maximized");
    // The type is tested first because get<bool> throws on anything but a boolean.
    g.maximized = maximized != it->end() && maximized->is_boolean() && maximized->get<bool>();
    return g;
}

}  // namespace

std::optional<fs::path> settings_file() {
    const auto folder = program_config_dir();
    if (!folder) return std::nullopt;
    return *folder / "settings.json";
}

Settings settings_from_json(const nlohmann::json& kept) {
    Settings s;
    if (!kept.is_object()) return s;
    if (auto it = kept.find("options"); it != kept.end()) s.options = read_options(*it);
    s.window = window_of(kept);
    if (auto it = kept.find("source_folder"); it != kept.end() && it->is_string()) s.source_folder = it->get<std::string>();
    return s;
}

nlohmann::json settings_json(const Settings& settings) {
    nlohmann::json kept = {{"options", options_json(settings.options)}};
    if (const auto& w = settings.window) {
        kept["window"] = {{"width", w->width}, {"height", w->height}};
        if (w->x && w->y) {
            kept["window"]["x"] = *w->x;
            kept["window"]["y"] = *w->y;
        }
        if (w->maximized) kept["window"]["maximized"] = true;
    }
    if (!settings.source_folder.empty()) kept["source_folder"] = settings.source_folder;
    return kept;
}

Settings read_settings(const fs::path& file, const SettingsLog& log) {
    const std::string where = utf8_from_path(file);
    auto refuse = [&](const std::string& why) {
        if (log) log("Settings not read, defaults used: " + why);
        return Settings{};
    };
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (!fs::exists(status)) {
        // A missing file can set ec too, so that code is let through without a log line.
        if (ec && ec != std::errc::no_such_file_or_directory) return refuse("cannot look at " + where + ": " + ec.message());
        return {};
    }
    if (!fs::is_regular_file(status)) return refuse(where + " is not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in) return refuse("cannot open " + where);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return refuse("cannot read " + where);
    // The false makes bad text, an empty file included, come back as a discarded value instead of
    // an exception. Valid JSON that isn't an object, such as [], is refused below as well.
    const auto kept = nlohmann::json::parse(text, nullptr, false);
    if (kept.is_discarded() || !kept.is_object()) return refuse(where + " is not a settings file");
    return settings_from_json(kept);
}

std::string write_settings(const fs::path& file, const Settings& settings) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return "Cannot make " + utf8_from_path(file.parent_path()) + ": " + ec.message();
    fs::path temp = file;
    // The random number makes it unlikely that two writers pick the same temporary name.
    temp += "." + std::to_string(std::random_device{}()) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << settings_json(settings).dump(2) << '\n';
        // Closing flushes what is still buffered, so a full disk shows in the stream's state
        // before the old file is replaced.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return "Cannot write " + utf8_from_path(temp);
        }
    }
    replace_file(temp, file, ec);
    if (ec) {
        // The cleanup gets its own code so that ec still holds the reason for the message.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return "Cannot save " + utf8_from_path(file) + ": " + ec.message();
    }
    return {};
}

}  // namespace ovri
