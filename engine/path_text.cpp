/*
 * Converts between UTF-8 text and filesystem paths through char8_t strings, so the platform's
 * narrow encoding never applies.
 */
#include "engine/path_text.h"

namespace ovri {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace ovri
