/*
 * Turns a drop's URIs into one JSON event and works out which registered targets hear of it. offer
 * puts one hit script per target through ask, and each answer, judged by drop_hits, decides alone
 * whether deliver runs.
 */
#include "shell/drop_target.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "shell/glib_string.h"

namespace ovri {

using nlohmann::json;


json drop_event(const std::vector<std::string>& uris) {
    json files = json::array();
    for (const auto& uri : uris) {
        std::string path = take_string(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        // With no local path, the text after the last slash is kept undecoded, so a URI ending in
        // /a%20b.png is named a%20b.png; without a slash, npos + 1 wraps to 0 and the whole text
        // stays.
        std::string name = path.empty() ? uri.substr(uri.find_last_of('/') + 1)
                                        : take_string(g_path_get_basename(path.c_str()));
        files.push_back({{"name", name}, {"fullPath", path}});
    }
    return {{"dataTransfer", {{"files", files}}}};
}

std::string drop_hit_script(int x, int y, const std::string& selector) {
    // Dumping the selector as JSON makes it a quoted, escaped script string, so quotes inside it
    // cannot end the literal.
    return "(() => { const e = document.elementFromPoint(" + std::to_string(x) + ", " + std::to_string(y) +
           "); return !!(e && e.closest(" + json(selector).dump() + ")); })()";
}

bool drop_hits(const ScriptResult& result) {
    return result.error.empty() && result.value.is_boolean() && result.value.get<bool>();
}

void DropTargets::add(const std::string& selector, DropListener listener) {
    targets_.emplace_back(selector, std::move(listener));
}

void DropTargets::offer(int x, int y, const std::vector<std::string>& uris, const AskPage& ask,
                        const Deliver& deliver) const {
    if (targets_.empty()) return;
    const json event = drop_event(uris);
    for (const auto& [selector, listener] : targets_) {
        // Captured by copy, because the answer may come after offer has returned.
        ask(drop_hit_script(x, y, selector), [deliver, listener, event](const ScriptResult& result) {
            if (drop_hits(result)) deliver(listener, event);
        });
    }
}

}  // namespace ovri
