// Follows the desktop's light or dark preference on GTK and tells WebKit, whose pages
// then match prefers-color-scheme (and GTK's own dialogs look the same).
#pragma once

#include <memory>

namespace ovri {

class DesktopColorScheme {
public:
    virtual ~DesktopColorScheme() = default;
};

// Starts following on the toolkit's thread, after GTK is loaded: the settings portal
// (org.freedesktop.appearance color-scheme) when one answers, else GTK's settings; each
// change while running is applied. Following ends with the returned object.
std::unique_ptr<DesktopColorScheme> follow_desktop_color_scheme();

}  // namespace ovri
