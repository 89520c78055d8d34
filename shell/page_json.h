// Texts that the host writes into scripts evaluated in the page.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ovri {

// A JSON string literal that is pure ASCII: every non-ASCII character becomes a \u
// escape (invalid UTF-8 is replaced by U+FFFD first), quotes, backslashes and
// control characters are escaped. Placed as an argument of a page function, it
// arrives as exactly the original text and can never end the call early.
inline std::string page_json_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovri
