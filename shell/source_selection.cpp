// The open-file dialog, entering the main screen (which wires the drops: FileDrops),
// and the AI tool's status for the page.
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/api.h"
#include "engine/output_file.h"
#include "engine/tools.h"
#include "util/path_text.h"
#include "util/text_utils.h"
#include "shell/window_operations.h"
#include "shell/window_toolkit.h"

namespace ovri {
namespace {

using nlohmann::json;

// The dialog's filters. Matching ignores case, so "CLIP.MP4" is offered too.
std::vector<FileFilter> dialog_filters() {
    return {
        {"Video (*.mp4;*.mov;*.mkv;*.avi;*.webm)", {"*.mp4", "*.mov", "*.mkv", "*.avi", "*.webm"}},
        {"All files (*.*)", {"*"}},
    };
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

json Api::rife_status() {
    // Looked for afresh each time: a tool put in place since the last look is found.
    json reply = json::object();
    reply["installed"] = ai_tool_present();
    if (const auto folder = ai_tool_user_folder()) reply["folder"] = utf8_from_path(*folder);
    return reply;
}

}  // namespace ovri
