// Looking up an element of the page by selector: the script asked in the page, and
// what its outcome means.
#pragma once

#include <optional>
#include <string>

#include "shell/window_toolkit.h"

namespace ovri {

// A script whose value describes the first element matching selector, as its opening
// tag with the id only ("<div id=\"preview\">"), or is null when none matches.
std::string element_lookup_script(const std::string& selector);

// The description the lookup script came to; nullopt when no element matches.
// Throws std::runtime_error when the script failed (a bad selector, a page that is gone).
std::optional<std::string> element_description(const std::string& selector, const ScriptResult& result);

}  // namespace ovri
