#include "engine/text_utils.h"

#include <glib.h>

#include <charconv>
#include <cmath>

namespace ovri {

std::string utf8_valid(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

std::string utf8_head(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    const char* p = text.c_str();
    for (std::size_t i = 0; i < n && *p; ++i) p = g_utf8_next_char(p);
    return std::string(text.c_str(), p);
}

std::string utf8_tail(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    const long total = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    if (static_cast<std::size_t>(total) <= n) return text;
    const char* start = g_utf8_offset_to_pointer(text.c_str(), total - static_cast<long>(n));
    return std::string(start);
}

std::string_view trim(std::string_view text) {
    const char* ws = " \t\n\r\f\v";
    auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(ws);
    return text.substr(b, e - b + 1);
}

namespace {

// from_chars reads no sign '+'; a second sign after it is no number.
std::string_view without_plus(std::string_view t) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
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
    const std::string_view t = without_plus(text);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::string format_fixed(double value, int decimals) {
    char buf[400];  // the longest double in fixed notation, with room for the decimals asked
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string();  // always a dot, whatever the locale
}

}  // namespace ovri
