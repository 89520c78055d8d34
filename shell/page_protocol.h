// The host's side of the page's calls: the page sends {"op": name, "args": [...]} as
// JSON text and gets back a reply or an error. Only the operations the host object
// lists are reachable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/window_toolkit.h"

namespace ovri {

// The operations of one host object as the page sees them: `window.Api.<name>(...args)`
// returns a Promise of the reply (a JSON value; null for "no value"). A call that
// throws rejects the promise with Error(what()). Calls run on worker threads.
struct ExposedObject {
    std::vector<std::string> operations;
    std::function<nlohmann::json(const std::string& op, const nlohmann::json& args)> call;
};

// Answers one message of the page by calling exposed on this thread: the reply as
// JSON text (text the reply cannot carry as UTF-8 is replaced), or an error for text
// that is not JSON, a missing or non-text op, an operation not in the list, or a
// call that throws. Missing args count as none.
PageAnswer answer_page_message(const ExposedObject& exposed, const std::string& message);

}  // namespace ovri
