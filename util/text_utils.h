// Text helpers that know nothing of the page: UTF-8 repair and cutting, and numbers
// written and read the same way whatever the user's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovri {

// The first n characters (code points) of a UTF-8 text, and the last n.
std::string utf8_head(const std::string& text, std::size_t n);
std::string utf8_tail(const std::string& text, std::size_t n);
// A copy with each byte that is not part of a valid UTF-8 character (and each NUL)
// replaced by replacement (U+FFFD unless told).
std::string utf8_valid(std::string_view text, std::string_view replacement = "\uFFFD");
// Whether text is valid UTF-8 without NUL.
bool utf8_is_valid(std::string_view text);
// The length in bytes of the valid UTF-8 character text starts with; 0 when it starts
// with none (or with NUL, or is empty).
std::size_t utf8_char_length(std::string_view text);

// The length of the standard Base64 text (padded, no line breaks) of n bytes.
std::size_t base64_length(std::size_t n);
// Writes the standard Base64 text of bytes at out, which has room for
// base64_length(bytes.size()) characters; the end of what it wrote.
char* base64_encode(std::string_view bytes, char* out);

// White space trimmed from both ends.
std::string_view trim(std::string_view text);
// A decimal number (surrounding white space allowed), or nullopt.
std::optional<double> parse_decimal(std::string_view text);
// A value with exactly `decimals` digits after a dot (never a locale's comma).
std::string format_fixed(double value, int decimals);
// An optionally signed whole decimal number (no white space), or nullopt.
std::optional<long long> parse_whole(std::string_view text);

}  // namespace ovri
