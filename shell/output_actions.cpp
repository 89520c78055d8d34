// The page's actions on a finished conversion. They take no path from the page: only
// the file this program has just written can be opened or shown this way.
#include <filesystem>
#include <system_error>

#include "shell/api.h"
#include "shell/desktop_actions.h"

namespace ovri {
namespace {

// The row's output (else the last job's) while it is still there; "" otherwise.
std::string present_output(Api& api, int row) {
    std::string out = api.saved_output();
    if (row != 0) {
        const auto r = api.queue_row(row);
        out = r && r->state == RowState::done ? r->output : std::string();
    }
    std::error_code ec;
    if (out.empty() || !std::filesystem::is_regular_file(out, ec)) return {};
    return out;
}

}  // namespace

nlohmann::json Api::open_output(int row) {
    const std::string out = present_output(*this, row);
    return {{"ok", !out.empty() && open_with_default_app(out)}};
}

nlohmann::json Api::show_output(int row) {
    const std::string out = present_output(*this, row);
    return {{"ok", !out.empty() && show_in_file_manager(out)}};
}

}  // namespace ovri
