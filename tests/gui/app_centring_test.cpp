// Placement arithmetic: centring by floor division, and the window fitted to the screen.
#include <gtest/gtest.h>

#include "shell/window_operations.h"

namespace ovri {
namespace {

TEST(AppCentring, CentresTheWindowWithFloorDivision) {
    struct Case {
        int sw, sh;
        std::pair<int, int> expected;
    };
    for (const Case& c : {Case{1920, 1080, {400, 180}}, Case{1366, 768, {123, 24}}, Case{1024, 768, {-48, 24}},
                          Case{999, 600, {-61, -60}}, Case{1119, 720, {-1, 0}}, Case{1121, 721, {0, 0}}}) {
        EXPECT_EQ(centred_position(c.sw, c.sh, APP_SIZE.width, APP_SIZE.height), c.expected)
            << c.sw << "x" << c.sh;
    }
}

// On a smaller screen the window takes the screen's size (not below its minimum) and
// its corner stays on the screen, so the title bar and its buttons can be reached.
TEST(AppCentring, TheMainWindowFitsTheScreen) {
    struct Case {
        int sw, sh;
        int x, y, w, h;
    } cases[] = {
        {1920, 1080, 400, 180, 1120, 720}, {1120, 720, 0, 0, 1120, 720}, {1366, 768, 123, 24, 1120, 720},
        {1024, 768, 0, 24, 1024, 720},     {900, 640, 0, 0, 900, 640},   {999, 600, 0, 0, 999, 640},
        {800, 600, 0, 0, 900, 640},  // below the minimum: the corner still on screen
    };
    for (const auto& c : cases) {
        const Placement p = main_window_placement(c.sw, c.sh);
        EXPECT_EQ(std::make_tuple(p.x, p.y, p.width, p.height), std::make_tuple(c.x, c.y, c.w, c.h))
            << c.sw << "x" << c.sh;
    }
}

}  // namespace
}  // namespace ovri
