/*
 * POSIX rename replaces an existing target atomically; failure is reported through ec.
 */
#include "util/replace_file.h"

namespace ovri {

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept {
    std::filesystem::rename(from, to, ec);
}

}  // namespace ovri
