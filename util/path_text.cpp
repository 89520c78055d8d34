#include "util/path_text.h"

#include "util/text_utils.h"

namespace ovri {

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    // Windows names are UTF-16, so every real one arrives as valid UTF-8; anything
    // else is repaired rather than left to throw in the conversion.
    if (!utf8_is_valid(text)) {
        const std::string repaired = utf8_valid(text);
        return std::filesystem::path(std::u8string(repaired.begin(), repaired.end()));
    }
#endif
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace ovri
