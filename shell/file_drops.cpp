// Wiring the window's drop area and reading each drop's files.
#include "shell/file_drops.h"

#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "util/call_trace.h"

namespace ovri {
namespace {

using nlohmann::json;

constexpr const char* DROP_AREA = "#preview";

// One "[dnd]" line on standard error (the diagnostics log), written whole and flushed.
void dnd_log(const std::string& text) {
    std::string line = "[dnd] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// A path as it appears in the log: a JSON string, so spaces and quotes stay visible.
std::string quoted(const std::string& path) {
    return json(path).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The dropped entries' full local paths, in the drop's order.
std::vector<std::string> local_paths(const json& files) {
    std::vector<std::string> paths;
    for (const auto& entry : files) {
        if (!entry.is_object()) continue;
        auto it = entry.find("fullPath");
        if (it != entry.end() && it->is_string() && !it->get<std::string>().empty()) paths.push_back(it->get<std::string>());
    }
    return paths;
}

json dropped_files(const json& event) {
    if (!event.is_object()) return json::array();
    auto dt = event.find("dataTransfer");
    if (dt == event.end() || !dt->is_object()) return json::array();
    auto files = dt->find("files");
    if (files == dt->end() || !files->is_array()) return json::array();
    return *files;
}

}  // namespace

void FileDrops::listen(Window* window) {
    // Runs from the "loaded" event and from enter_app, possibly at once; the lock makes
    // the second caller see the first one's registration.
    std::lock_guard lock(mu_);
    if (wired_) return;
    if (!window) {
        dnd_log("wire failed: no window yet");
        return;
    }
    try {
        const std::optional<std::string> element = window->find_element(DROP_AREA);
        dnd_log(std::string("get_element(") + DROP_AREA + ") -> " + (element ? *element : "(no element)"));
        if (!element) return;  // the page is not there yet; the next call tries again
        window->add_drop_listener(DROP_AREA, [this](const json& event) { handle(event); });
        wired_ = true;
        dnd_log("drop listener registered");
    } catch (const std::exception& e) {
        dnd_log("wire failed: " + type_name_of(e) + ": " + e.what());
    } catch (...) {
        dnd_log("wire failed: unknown failure: (no message)");
    }
}

void FileDrops::handle(const json& event) const {
    // Runs on a toolkit thread; a failure ends the handler quietly, keeping what was done.
    try {
        const json files = dropped_files(event);
        const std::vector<std::string> paths = local_paths(files);
        dnd_log("drop fired; files=" + std::to_string(files.size()) +
                " path=" + (paths.empty() ? "(none)" : quoted(paths.front())) +
                (paths.size() > 1 ? " and " + std::to_string(paths.size() - 1) + " more" : ""));
        if (paths.empty()) return;
        on_files_(paths);
    } catch (...) {
    }
}

}  // namespace ovri
