/*
 * Builds a script that describes an element as text, then sorts its outcome into an exception, a
 * description or nothing.
 */
#include "shell/element_lookup.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ovri {

std::string element_lookup_script(const std::string& selector) {
    return "(() => { const e = document.querySelector(" + nlohmann::json(selector).dump() +
           "); if (!e) return null; let d = '<' + e.tagName.toLowerCase();"
           " if (e.id) d += ' id=\"' + e.id + '\"'; return d + '>'; })()";
}

std::optional<std::string> element_description(const std::string& selector, const ScriptResult& result) {
    if (!result.error.empty()) throw std::runtime_error("cannot look up " + selector + ": " + result.error);
    // The script gives null when nothing matches, so a non-string value without an error means no
    // element, not a failure.
    if (!result.value.is_string()) return std::nullopt;
    return result.value.get<std::string>();
}

}  // namespace ovri
