// The one conversion between the engine's text (UTF-8 std::string) and file-system
// paths. On Windows a path made straight from a std::string reads it in the ANSI code
// page, so a name outside it ("clip ä€.mp4") would be "not found"; going through
// char8_t keeps every name. On Linux both are the bytes unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ovri {
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);
}  // namespace ovri
