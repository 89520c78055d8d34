/*
 * Settles on one scheme: a portal value of 1 or 2 decides alone, while 0, another number or no
 * answer falls through to the toolkit's dark flag and theme name.
 */
#include "shell/color_scheme.h"

#include <algorithm>
#include <cctype>

namespace ovri {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool dark_theme_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return ends_with(name, "-dark") || ends_with(name, ":dark") || ends_with(name, "_dark");
}

}  // namespace

ColorScheme choose_color_scheme(const DesktopLook& look) {
    if (look.portal == 1u) return ColorScheme::dark;
    if (look.portal == 2u) return ColorScheme::light;
    if (!look.toolkit_known) return ColorScheme::dark;
    return look.prefer_dark || dark_theme_name(look.theme_name) ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace ovri
