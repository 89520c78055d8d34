// Centring arithmetic: floor division towards minus infinity, never clamped.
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

}  // namespace
}  // namespace ovri
