/*
 * Builds the script calls meant for the page, and converts between text and numbers without regard
 * to locale. Text enters a script by one of two routes: quote_safe for the single-quoted arguments
 * of progress_script, json_ascii_string for the double-quoted ones of the other calls. quote_safe,
 * utf8_head and utf8_tail first repair their input with utf8_valid, so they work on whole
 * characters.
 */
#include "engine/page_text.h"

#include <glib.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace ovri {

std::string utf8_valid(std::string_view text) {
    // With an explicit length a NUL byte counts as invalid too, so the result holds none and
    // utf8_head and utf8_tail can walk it as a C string.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

std::string quote_safe(std::string_view raw) {
    const std::string text = utf8_valid(raw);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\'': continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 and U+2029 end a line inside a script string.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // The two separators are the bytes E2 80 A8 and E2 80 A9, alike but for the last bit.
            // Two bytes are skipped here and the loop's own step passes the third.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string progress_script(std::string_view percent, std::string_view phase, std::string_view note) {
    std::string s = "ovriProgress(";
    s += percent;
    s += ",'";
    s += quote_safe(phase);
    s += "','";
    s += quote_safe(note);
    s += "')";
    return s;
}

std::string json_ascii_string(const std::string& text) {
    // -1 keeps the literal on one line, and the replace handler puts U+FFFD for invalid UTF-8
    // where dump would otherwise throw.
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string file_chosen_script(const std::string& name) {
    return "ovriFileChosen(" + json_ascii_string(name) + ")";
}

std::string file_loaded_script(const std::string& name, const std::string& meta, const std::string& problem,
                               double duration) {
    std::string s = "ovriFileLoaded(" + json_ascii_string(name) + "," + json_ascii_string(meta);
    const bool timed = std::isfinite(duration) && duration > 0;
    // Arguments go by position, so a known duration needs the third one even when it is empty:
    // 12.5 with no problem adds ,"",{"duration":12.500}.
    if (!problem.empty() || timed) s += "," + json_ascii_string(problem);
    if (timed) s += ",{\"duration\":" + format_fixed(duration, 3) + "}";
    return s + ")";
}

std::string notice_script(const std::string& text) { return "ovriNotice(" + json_ascii_string(text) + ")"; }

std::string utf8_head(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    const char* p = text.c_str();
    for (std::size_t i = 0; i < n && *p; ++i) p = g_utf8_next_char(p);
    return std::string(text.c_str(), p);
}

std::string utf8_tail(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    const long total = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    // Also keeps the offset below from going negative. Of 10 characters with n = 3, the tail
    // starts at offset 7.
    if (static_cast<std::size_t>(total) <= n) return text;
    const char* start = g_utf8_offset_to_pointer(text.c_str(), total - static_cast<long>(n));
    return std::string(start);
}

std::string_view trim(std::string_view text) {
    const char* ws = " \t\n\r\f\v";
    auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(ws);
    // A view into the caller's text, valid no longer than that text is.
    return text.substr(b, e - b + 1);
}

namespace {

// from_chars reads no sign '+'; a second sign after it is no number.
std::string_view without_plus(std::string_view t) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        // Without this "+-5" would be read as -5; the empty view makes both parsers return
        // nullopt.
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) return {};
    }
    return t;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    // Plain decimals only, whatever the user's locale: from_chars reads no hex here, and
    // the spellings of infinity and NaN it takes are refused as not finite.
    const std::string_view t = without_plus(trim(text));
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> parse_whole(std::string_view text) {
    // Not trimmed, so " 7" is refused here while parse_decimal takes it. A value too large for
    // long long fails through ec.
    const std::string_view t = without_plus(text);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace ovri

namespace ovri {

std::string format_fixed(double value, int decimals) {
    char buf[400];  // the longest double in fixed notation, with room for the decimals asked
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator, hence the pointer pair. The largest double has 309 digits
    // before the dot, which with sign and dot leaves room for 89 decimals; when the text does not
    // fit, the result is empty.
    return ec == std::errc() ? std::string(buf, end) : std::string();  // always a dot, whatever the locale
}

}  // namespace ovri
