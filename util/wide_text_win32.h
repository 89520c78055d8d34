// UTF-8 (the engine's text) to and from UTF-16 (the Windows API's text).
#pragma once

#include <string>

namespace ovri {
// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(const std::string& utf8);
std::string to_utf8(const std::wstring& wide);
}  // namespace ovri
