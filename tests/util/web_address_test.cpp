// Only plain web addresses may reach the desktop's browser from the page.
#include "util/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace ovri {
namespace {

// Pairs an address with the verdict is_web_address must return for it, so covering another form
// takes only one more table row.
struct AddressCase {
    std::string url;
    bool web;
};

TEST(WebAddress, OnlyAbsoluteHttpAddressesWithAHostPass) {
    // The refused https rows each spoil one part of the address: "%4" ends before its second hex
    // digit, "80x" is no port number.
    const AddressCase cases[] = {
        {"https://example.org", true},
        {"http://example.org/download?v=1&os=win#top", true},
        {"HTTPS://Example.org/a%20b", true},
        {"https://user@example.org:8443/path", true},
        {"https://[2001:db8::1]:443/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"//example.org/", false},
        {"https:///path-without-host", false},
        {"https://example.org:80x/", false},
        {"https://exa mple.org/", false},
        {"https://example.org/\nsecond-line", false},
        {"https://example.org/%zz", false},
        {"https://example.org/%4", false},
        {"https://example.org/\"quoted\"", false},
        {"https://example.org/é", false},
        {"https://example.org/`cmd`", false},
        {"", false},
    };
    // EXPECT_EQ lets the loop go on after a mismatch; the streamed url tells which row failed,
    // since all rows share this line.
    for (const auto& c : cases) EXPECT_EQ(is_web_address(c.url), c.web) << c.url;
}

}  // namespace
}  // namespace ovri
