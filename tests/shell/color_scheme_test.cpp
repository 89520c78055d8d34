// Light or dark from what the desktop says: the portal's explicit preference wins, then
// the toolkit's theme, and dark when nothing says.
#include <gtest/gtest.h>

#include "shell/color_scheme.h"

namespace ovri::test {
namespace {

// A table of desktop states and the scheme each must give, run through choose_color_scheme by one
// parameterized test. The look combines an optional portal number with what the toolkit reports,
// and the rows show the order in which they count: portal value 1 or 2 decides alone, and
// otherwise the toolkit's dark preference or theme name does.
struct LookCase {
    const char* name;
    DesktopLook look;
    ColorScheme expected;
};

class ChooseColorScheme : public ::testing::TestWithParam<LookCase> {};

TEST_P(ChooseColorScheme, FollowsTheDesktop) {
    EXPECT_EQ(choose_color_scheme(GetParam().look), GetParam().expected);
}

// Portal value 2 gives light even over a dark toolkit, while 0 leaves the choice to the toolkit.
// "dark" counts in a theme name in either case after "-" or ":", so "Arc-Dark" is dark but
// "Darkish-blue" is light.
INSTANTIATE_TEST_SUITE_P(
    Looks, ChooseColorScheme,
    ::testing::Values(
        LookCase{"NothingSays", {}, ColorScheme::dark},
        LookCase{"PortalPrefersDark", {1u, true, false, "Adwaita"}, ColorScheme::dark},
        LookCase{"PortalPrefersLightOverADarkToolkit", {2u, true, true, "Adwaita-dark"}, ColorScheme::light},
        LookCase{"PortalWithoutPreferenceLeavesItToTheToolkit", {0u, true, false, "Adwaita"}, ColorScheme::light},
        LookCase{"PortalWithoutPreferenceAndNoToolkit", {0u, false, false, ""}, ColorScheme::dark},
        LookCase{"UnknownPortalValue", {7u, true, true, "Adwaita"}, ColorScheme::dark},
        LookCase{"ToolkitLightTheme", {std::nullopt, true, false, "Adwaita"}, ColorScheme::light},
        LookCase{"ToolkitPrefersDark", {std::nullopt, true, true, "Adwaita"}, ColorScheme::dark},
        LookCase{"DarkThemeName", {std::nullopt, true, false, "Yaru-dark"}, ColorScheme::dark},
        LookCase{"DarkThemeNameInCapitals", {std::nullopt, true, false, "Arc-Dark"}, ColorScheme::dark},
        LookCase{"DarkVariantAsGtkThemeSaysIt", {std::nullopt, true, false, "Adwaita:dark"}, ColorScheme::dark},
        LookCase{"DarkOnlyInsideTheName", {std::nullopt, true, false, "Darkish-blue"}, ColorScheme::light}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovri::test
