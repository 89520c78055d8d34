// The page's actions on a finished conversion. They take no path from the page: only
// the file this program has just written can be opened or shown this way.
#include <filesystem>
#include <system_error>

#include "shell/api.h"
#include "shell/desktop_actions.h"

namespace ovri {
namespace {

// The last job's output while it is still there; "" otherwise.
std::string present_output(const Api& api) {
    const std::string out = api._saved_output();
    std::error_code ec;
    if (out.empty() || !std::filesystem::is_regular_file(out, ec)) return {};
    return out;
}

}  // namespace

nlohmann::json Api::open_output() {
    const std::string out = present_output(*this);
    return {{"ok", !out.empty() && open_with_default_app(out)}};
}

nlohmann::json Api::show_output() {
    const std::string out = present_output(*this);
    return {{"ok", !out.empty() && show_in_file_manager(out)}};
}

}  // namespace ovri
