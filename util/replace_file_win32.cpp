/*
 * Moves a file over any existing target and reports the outcome through ec.
 */
#include "util/replace_file.h"

#include <windows.h>

namespace ovri {

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ec.clear();
    } else {
        ec.assign(static_cast<int>(GetLastError()), std::system_category());
    }
}

}  // namespace ovri
