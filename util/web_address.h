// Telling a plain web address from anything else a page might hand over.
#pragma once

#include <string_view>

namespace ovri {

// True for a well-formed absolute http or https address (any case of the scheme) with a
// host: printable ASCII only, every character one an address may hold, every '%'
// followed by two hex digits. False for anything else: another scheme (a local file, a
// program), a relative address, spaces, control or non-ASCII characters.
bool is_web_address(std::string_view url);

}  // namespace ovri
