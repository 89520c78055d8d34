// Light or dark: what the desktop prefers, decided from what it says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovri {

enum class ColorScheme { dark, light };

// What the desktop says about its look.
struct DesktopLook {
    // The settings portal's org.freedesktop.appearance color-scheme: 0 no preference,
    // 1 prefers dark, 2 prefers light; empty when no portal answered.
    std::optional<std::uint32_t> portal;
    // The toolkit's own settings, when a display gave them.
    bool toolkit_known = false;
    bool prefer_dark = false;
    std::string theme_name;  // e.g. "Adwaita-dark", or "Adwaita:dark" as GTK_THEME says it
};

// The portal's explicit preference first, then the toolkit's theme (what its own dialogs
// show); dark, as the page was designed first, when nothing says.
ColorScheme choose_color_scheme(const DesktopLook& look);

}  // namespace ovri
