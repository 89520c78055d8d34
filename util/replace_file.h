// Moving a finished file over the one it replaces, in one step: the old file stays
// whole until the new one takes its name. std::filesystem::rename does this on POSIX;
// on Windows (libstdc++) it refuses an existing target, so the backends differ
// (replace_file_posix.cpp, replace_file_win32.cpp).
#pragma once

#include <filesystem>
#include <system_error>

namespace ovri {
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) noexcept;
}
