/*
 * Resolves the running program through the /proc/self/exe link and splits PATH at its colons,
 * reading both afresh on each call.
 */
#include "engine/platform/program_location.h"

#include <cstdlib>
#include <string_view>

namespace ovri {

std::filesystem::path program_file() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec) / "ovripro-converter";
    return exe;
}

std::vector<std::filesystem::path> search_path_folders() {
    std::vector<std::filesystem::path> out;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // An empty entry means the current folder, so it goes too: "/usr/bin::bin:/bin" gives
        // /usr/bin and /bin.
        if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return out;
}

}  // namespace ovri
