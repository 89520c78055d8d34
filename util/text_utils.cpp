#include "util/text_utils.h"

#include <charconv>
#include <cmath>

namespace ovri {

std::size_t utf8_char_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead == 0) return 0;  // a NUL ends C strings early wherever the text goes next
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points past Unicode are not text.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool utf8_is_valid(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = utf8_char_length(text.substr(at));
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string utf8_valid(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = utf8_char_length(text.substr(at));
        if (n == 0) {
            out += replacement;
            ++at;
        } else {
            out.append(text.substr(at, n));
            at += n;
        }
    }
    return out;
}

namespace {

// In valid UTF-8 a character starts at each byte that is no continuation byte.
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string utf8_head(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (starts_char(text[at]) && seen++ == n) break;
    }
    return text.substr(0, at);
}

std::string utf8_tail(const std::string& raw, std::size_t n) {
    const std::string text = utf8_valid(raw);
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0 && seen < n;) {
        if (starts_char(text[--at])) ++seen;
    }
    return text.substr(at);
}

std::size_t base64_length(std::size_t n) { return (n + 2) / 3 * 4; }

char* base64_encode(std::string_view bytes, char* out) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 3; left -= 3, in += 3) {
        const unsigned group = (in[0] << 16) | (in[1] << 8) | in[2];
        *out++ = digits[group >> 18];
        *out++ = digits[(group >> 12) & 63];
        *out++ = digits[(group >> 6) & 63];
        *out++ = digits[group & 63];
    }
    if (left > 0) {
        const unsigned group = (in[0] << 16) | (left == 2 ? in[1] << 8 : 0);
        *out++ = digits[group >> 18];
        *out++ = digits[(group >> 12) & 63];
        *out++ = left == 2 ? digits[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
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
