// Choosing the current source (open-file dialog or a drop on the page's #preview),
// entering the main screen, and the AI tool's status for the page.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/api.h"
#include "util/call_trace.h"
#include "engine/output_file.h"
#include "engine/tools.h"
#include "util/path_text.h"
#include "util/text_utils.h"
#include "shell/window_operations.h"
#include "shell/window_toolkit.h"

namespace ovri {
namespace {

using nlohmann::json;

constexpr const char* DROP_AREA = "#preview";

// The dialog's filters. Matching ignores case, so "CLIP.MP4" is offered too.
std::vector<FileFilter> dialog_filters() {
    return {
        {"Video (*.mp4;*.mov;*.mkv;*.avi;*.webm)", {"*.mp4", "*.mov", "*.mkv", "*.avi", "*.webm"}},
        {"All files (*.*)", {"*"}},
    };
}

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

json Api::browse() {
    // Nothing is caught here: a dialog that cannot be shown rejects the page's call.
    // It opens where the last chosen video was.
    std::vector<std::string> paths =
        window().open_file_dialog({"Choose videos to convert", remembered().source_folder, dialog_filters()});
    std::erase(paths, std::string());
    if (paths.empty()) return json::object();
    remember_source_folder(utf8_from_path(path_from_utf8(paths.front()).parent_path()));
    return add_sources(paths);
}

json Api::enter_app() {
    // Size, centre and round as one unit: the first step that fails skips the rest.
    try {
        Window& shown = window();
        const auto screen = primary_screen_size();
        const Placement place = screen ? main_window_placement(screen->first, screen->second, remembered().window)
                                       : Placement{0, 0, APP_SIZE.width, APP_SIZE.height};
        shown.resize(place.width, place.height);
        if (!screen) throw std::runtime_error("the screen size cannot be read");
        shown.move(place.x, place.y);
        round_window_corners();
    } catch (...) {
    }
    listen_for_drops();
    json reply = json::object();
    reply["ok"] = true;
    // Said at once, rather than after the first Start.
    if (const std::string missing = missing_tools_note(tools_); !missing.empty()) reply["problem"] = missing;
    return reply;
}

void Api::listen_for_drops() {
    // Runs from the "loaded" event and from enter_app, possibly at once; the lock makes
    // the second caller see the first one's registration.
    std::lock_guard lock(dnd_mu_);
    if (dnd_wired_) return;
    try {
        Window& shown = window();
        const std::optional<std::string> element = shown.find_element(DROP_AREA);
        dnd_log(std::string("get_element(") + DROP_AREA + ") -> " + (element ? *element : "(no element)"));
        if (!element) return;  // the page is not there yet; the next call tries again
        shown.add_drop_listener(DROP_AREA, [this](const json& event) { handle_drop(event); });
        dnd_wired_ = true;
        dnd_log("drop listener registered");
    } catch (const std::exception& e) {
        dnd_log("wire failed: " + type_name_of(e) + ": " + e.what());
    } catch (...) {
        dnd_log("wire failed: unknown failure: (no message)");
    }
}

void Api::handle_drop(const json& event) {
    // Runs on a toolkit thread; a failure ends the handler quietly, keeping what was done.
    try {
        const json files = dropped_files(event);
        const std::vector<std::string> paths = local_paths(files);
        dnd_log("drop fired; files=" + std::to_string(files.size()) +
                " path=" + (paths.empty() ? "(none)" : quoted(paths.front())) +
                (paths.size() > 1 ? " and " + std::to_string(paths.size() - 1) + " more" : ""));
        if (paths.empty()) return;

        add_sources(paths);
    } catch (...) {
    }
}

json Api::rife_status() {
    // Looked for afresh each time: a tool put in place since the last look is found.
    json reply = json::object();
    reply["installed"] = _rife_present();
    if (const auto folder = ai_tool_user_folder()) reply["folder"] = utf8_from_path(*folder);
    return reply;
}

}  // namespace ovri
