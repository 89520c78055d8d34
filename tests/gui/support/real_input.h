// Real pointer and key events for the window tests: XTEST through xdotool, on a screen
// of the process's own, so that no other test's window takes them.
#pragma once

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/gui/support/private_screen.h"

namespace ovri::test {

// The screen the window opens on. GTK keeps the first display it opened, so the
// process makes one private screen and every test in it uses that. Call it before the
// toolkit opens a display.
inline std::string window_display() {
    if (GdkDisplay* open = gdk_display_get_default()) return gdk_display_get_name(open);
    static PrivateScreen screen("1920x1080");
    return std::getenv("DISPLAY");
}

inline void xdotool(const std::string& args) {
    const std::string cmd = "DISPLAY=" + window_display() + " xdotool " + args + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
}

}  // namespace ovri::test
