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
// A copy with invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_valid(std::string_view text);

// White space trimmed from both ends.
std::string_view trim(std::string_view text);
// A decimal number (surrounding white space allowed), or nullopt.
std::optional<double> parse_decimal(std::string_view text);
// A value with exactly `decimals` digits after a dot (never a locale's comma).
std::string format_fixed(double value, int decimals);
// An optionally signed whole decimal number (no white space), or nullopt.
std::optional<long long> parse_whole(std::string_view text);

}  // namespace ovri
