#include "engine/page_text.h"

#include <glib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace ovri {

std::string utf8_valid(std::string_view text) {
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
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string file_chosen_script(const std::string& name) {
    return "ovriFileChosen(" + json_ascii_string(name) + ")";
}

std::string file_loaded_script(const std::string& name, const std::string& meta, const std::string& problem,
                               double duration) {
    std::string s = "ovriFileLoaded(" + json_ascii_string(name) + "," + json_ascii_string(meta);
    const bool timed = std::isfinite(duration) && duration > 0;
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

std::optional<double> parse_decimal(std::string_view text) {
    std::string t(trim(text));
    if (t.empty()) return std::nullopt;
    // strtod-style parsers also take hex and inf/nan spellings; only plain decimals count here.
    for (char c : t) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E'))
            return std::nullopt;
    }
    char* end = nullptr;
    double v = g_ascii_strtod(t.c_str(), &end);  // independent of the user's locale
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> parse_whole(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    }
    errno = 0;
    std::string t(text);
    long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

}  // namespace ovri

namespace ovri {

std::string format_fixed(double value, int decimals) {
    char fmt[8];
    std::snprintf(fmt, sizeof fmt, "%%.%df", decimals);
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(buf, sizeof buf, fmt, value);  // always a dot, whatever the locale
}

}  // namespace ovri
