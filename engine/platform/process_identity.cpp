/*
 * Writes a process stamp as text and parses it back strictly, giving nullopt instead of a partly
 * read number.
 */
#include "engine/platform/process_identity.h"

#include "util/text_utils.h"

namespace ovri {

std::string ProcessStamp::text() const { return std::to_string(pid) + "-" + std::to_string(started); }

std::optional<ProcessStamp> ProcessStamp::from_text(const std::string& text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    const std::string pid_text = text.substr(0, dash);
    const std::string start_text = text.substr(dash + 1);
    auto digits_only = [](const std::string& s) {
        // Stricter than stoull, which skips spaces, takes signs and stops at a stray character:
        // "12-34-5" leaves "34-5", refused here.
        return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits_only(pid_text) || !digits_only(start_text) || pid_text.size() > 10) return std::nullopt;
    ProcessStamp stamp;
    // The length check still lets 99999999999999999999 through; stoull then throws out_of_range.
    try {
        stamp.pid = std::stol(pid_text);
        stamp.started = std::stoull(start_text);
    } catch (...) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace ovri
