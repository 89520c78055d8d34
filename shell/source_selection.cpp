// The open-file dialog, entering the main screen (which wires the drops: FileDrops),
// and the AI tool's status for the page.
#include <string>
#include <vector>

#include "engine/tools.h"
#include "shell/api.h"
#include "shell/window.h"
#include "shell/window_operations.h"
#include "util/path_text.h"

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
    if (Window* shown = attached_window()) place_main_window(*shown, remembered().window);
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
