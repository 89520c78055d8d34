// Turning texts into parts of page scripts: the single-quoted texts of progress
// reports and the JSON strings of the other page calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovri {

// A text for a single-quoted script string: single quotes removed (the report's own
// convention), and backslashes, line breaks, other control characters and U+2028/U+2029
// escaped, so that no outside text can break or change the script. Invalid UTF-8 is
// replaced. Ordinary texts pass unchanged.
std::string quote_safe(std::string_view text);

// "ovriProgress(P,'phase','note')" with P written as given.
std::string progress_script(std::string_view percent, std::string_view phase, std::string_view note);

// A JSON string literal with every non-ASCII character as a \u escape (invalid UTF-8 replaced).
std::string json_ascii_string(const std::string& text);

// The page calls about the source. A new source was chosen and is being read (the
// old file's strip goes): ovriFileChosen("name").
std::string file_chosen_script(const std::string& name);
// Its summary: ovriFileLoaded("name","meta"), with a third argument naming what stops
// the file from being converted, when something does, and a fourth {"duration":seconds}
// when the duration is known (positive and finite; the third is then "" if nothing
// stops the file).
std::string file_loaded_script(const std::string& name, const std::string& meta, const std::string& problem,
                               double duration = 0);
// The source has no strip to show.
inline constexpr std::string_view NO_PREVIEW_SCRIPT = "ovriPreview([])";
// A short note the page shows for a moment: ovriNotice("text").
std::string notice_script(const std::string& text);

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
