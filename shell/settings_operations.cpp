// The host's remembered settings: read once at start, written whole whenever the page's
// options change and when the window closes.
#include <cstdio>

#include "shell/api.h"

namespace ovri {

void Api::_use_settings_file(const std::filesystem::path& file) {
    Settings read = read_settings(file, [](const std::string& line) { std::fprintf(stderr, "[settings] %s\n", line.c_str()); });
    std::lock_guard lock(_settings_mu);
    _settings = std::move(read);
    _settings_file = file;
}

Settings Api::_remembered() const {
    std::lock_guard lock(_settings_mu);
    return _settings;
}

nlohmann::json Api::settings() {
    std::lock_guard lock(_settings_mu);
    return {{"options", options_json(_settings.options)}};
}

nlohmann::json Api::remember_options(const nlohmann::json& opts) {
    std::lock_guard lock(_settings_mu);
    _settings.options = read_options(opts.is_object() ? opts : nlohmann::json::object());
    _write_settings();
    return {{"ok", true}};
}

void Api::_remember_window(const WindowGeometry& geometry) {
    std::lock_guard lock(_settings_mu);
    _settings.window = geometry;
    _write_settings();
}

void Api::_remember_source_folder(const std::string& folder) {
    std::lock_guard lock(_settings_mu);
    if (folder.empty() || folder == _settings.source_folder) return;
    _settings.source_folder = folder;
    _write_settings();
}

void Api::_write_settings() {
    if (!_settings_file) return;
    const std::string problem = write_settings(*_settings_file, _settings);
    if (!problem.empty()) std::fprintf(stderr, "[settings] not saved: %s\n", problem.c_str());
}

}  // namespace ovri
