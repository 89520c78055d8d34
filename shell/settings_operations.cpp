// The host's remembered settings: read once at start, written whole whenever the page's
// options change and when the window closes.
#include <cstdio>

#include "shell/api.h"

namespace ovri {

void Api::use_settings_file(const std::filesystem::path& file) {
    // The file is read before the lock is taken, so a slow disk doesn't hold up callers of the
    // other settings methods.
    Settings read = read_settings(file, [](const std::string& line) { std::fprintf(stderr, "[settings] %s\n", line.c_str()); });
    std::lock_guard lock(settings_mu_);
    settings_ = std::move(read);
    settings_file_ = file;
}

Settings Api::remembered() const {
    std::lock_guard lock(settings_mu_);
    return settings_;
}

nlohmann::json Api::settings() {
    std::lock_guard lock(settings_mu_);
    return {{"options", options_json(settings_.options)}};
}

nlohmann::json Api::remember_options(const nlohmann::json& opts) {
    std::lock_guard lock(settings_mu_);
    // Replaces the options as a whole rather than merging them; input that isn't an object counts
    // as an empty one.
    settings_.options = read_options(opts.is_object() ? opts : nlohmann::json::object());
    save_settings();
    return {{"ok", true}};
}

void Api::remember_window(const WindowGeometry& geometry) {
    std::lock_guard lock(settings_mu_);
    settings_.window = geometry;
    save_settings();
}

void Api::remember_source_folder(const std::string& folder) {
    std::lock_guard lock(settings_mu_);
    // An empty or unchanged folder costs no write to disk.
    if (folder.empty() || folder == settings_.source_folder) return;
    settings_.source_folder = folder;
    save_settings();
}

// Call with settings_mu_ held, as the remember methods do: that keeps the written state consistent
// and the saves from overlapping. Until use_settings_file has run, changes stay in memory only. A
// failed write is logged and the new values are kept.
void Api::save_settings() {
    if (!settings_file_) return;
    const std::string problem = write_settings(*settings_file_, settings_);
    if (!problem.empty()) std::fprintf(stderr, "[settings] not saved: %s\n", problem.c_str());
}

}  // namespace ovri
