// Files dropped on the page: the event record the host's listeners receive, and which
// of the page's drop targets a drop point lands on. The page itself answers whether
// the element under the point lies in a target, so a target is a selector and the
// test is a script asked in the page.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/window_toolkit.h"

namespace ovri {

// The drop event for dropped URIs: {"dataTransfer": {"files": [{"name", "fullPath"}, ...]}}
// in the order given. A URI that names no local file keeps its last part as the name
// and has an empty fullPath.
nlohmann::json drop_event(const std::vector<std::string>& uris);

// A script whose value is true when the element at (x, y) of the page (its viewport's
// coordinates) is, or lies inside, an element matching selector.
std::string drop_hit_script(int x, int y, const std::string& selector);

// Whether the hit script's outcome says the drop landed on the target: only a true
// that the script itself gave counts.
bool drop_hits(const ScriptResult& result);

// The page's drop targets, each a selector and the listener that hears of drops there.
// Not thread-safe: the page window keeps it on the toolkit's thread.
class DropTargets {
public:
    // Evaluates a script in the page and hands its outcome to done (now or later).
    using AskPage = std::function<void(const std::string& script, ScriptDone done)>;
    // Hands the event to one listener.
    using Deliver = std::function<void(const DropListener& listener, const nlohmann::json& event)>;

    void add(const std::string& selector, DropListener listener);
    bool empty() const { return targets_.empty(); }

    // A drop of uris at (x, y): the page is asked, target by target, whether the point
    // lies in it, and every target it does lie in gets the event through deliver.
    void offer(int x, int y, const std::vector<std::string>& uris, const AskPage& ask, const Deliver& deliver) const;

private:
    std::vector<std::pair<std::string, DropListener>> targets_;
};

}  // namespace ovri
