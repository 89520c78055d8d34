#include "engine/platform/program_location.h"

namespace ovri {

std::filesystem::path program_file() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec) / "ovripro-converter";
    return exe;
}

}  // namespace ovri
