// A text GLib hands over (g_filename_to_uri, g_utf8_strdown, ...) as a std::string,
// freed with g_free; "" for null.
#pragma once

#include <glib.h>

#include <string>

namespace ovri {

inline std::string take_string(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

}  // namespace ovri
