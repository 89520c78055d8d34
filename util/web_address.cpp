/*
 * Checks the characters of the whole text first, then cuts it into scheme, authority, host and
 * port and tests those. The parts are views into the caller's text; only the scheme is copied, to
 * lower its case. Nothing is decoded or looked up, so true speaks for form alone.
 */
#include "util/web_address.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ovri {
namespace {

bool is_address_char(unsigned char c) {
    if (std::isalnum(c)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool is_web_address(std::string_view url) {
    if (url.size() > 8192) return false;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // The range test comes first because isalnum follows the C locale, which may count bytes
        // from 0x80 up as letters.
        if (c >= 0x80 || !is_address_char(c)) return false;
        if (c == '%' && (i + 2 >= url.size() || !is_hex(url[i + 1]) || !is_hex(url[i + 2]))) return false;
    }
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    std::string scheme(url.substr(0, scheme_end));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return false;
    // The authority runs to the path, the query or the fragment; its host follows any
    // user part and comes before any port.
    const std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!host.empty() && host.front() == '[') {  // an IPv6 literal
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        if (!after.empty()) port = after.substr(1);
        // For "[::1]:80", close is 4, so the host is the three characters "::1"; "[]" gives an
        // empty host, refused below.
        host = host.substr(1, close - 1);
    } else if (const size_t colon_at = host.find(':'); colon_at != std::string_view::npos) {
        port = host.substr(colon_at + 1);
        host = host.substr(0, colon_at);
    }
    // An empty port passes, as all_of is true on an empty range; in "a:1:2" the port is "1:2",
    // which fails.
    const bool port_digits = std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    return !host.empty() && host.find_first_of("[]") == std::string_view::npos && port_digits;
}

}  // namespace ovri
