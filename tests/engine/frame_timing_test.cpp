// Where output frames fall among source frames, and how many fill the source's time.
#include <gtest/gtest.h>

#include "engine/frame_timing.h"

using namespace ovri;

// Checks the arithmetic that places output frames on the source's timeline and counts how many are
// needed. A position is k * num / (den * target) source frames: the whole part is the frame
// before, the remainder is how far t lies towards the next one. Frame 5 from 30 fps to 60 gives 5
// * 30 / 60 = 2.5, so before is 2 and t is 0.5.
TEST(FrameTiming, EachOutputFrameFallsBetweenTheRightSourceFrames) {
    struct Case {
        long long k, num, den;
        int target;
        long long before;
        double t;
    } cases[] = {
        {0, 30, 1, 120, 0, 0.0},          {1, 30, 1, 120, 0, 0.25},  {3, 30, 1, 120, 0, 0.75},
        {4, 30, 1, 120, 1, 0.0},          {5, 30, 1, 60, 2, 0.5},    {1, 24, 1, 60, 0, 0.4},
        {5, 24, 1, 60, 2, 0.0},           {1, 25, 1, 60, 0, 25.0 / 60}, {12, 25, 1, 60, 5, 0.0},
        // 30000/1001: never quite on a source frame again until 1001 output seconds.
        {2, 30000, 1001, 60, 0, 60000.0 / 60060}, {60060, 30000, 1001, 60, 30000, 0.0},
        // Hours in, whole numbers keep it exact.
        {120LL * 3600 * 10, 30, 1, 120, 30LL * 3600 * 10, 0.0},
    };
    for (const auto& c : cases) {
        const auto m = moment_of(c.k, c.num, c.den, c.target);
        EXPECT_EQ(m.before, c.before) << "frame " << c.k << " at " << c.num << "/" << c.den << " -> " << c.target;
        EXPECT_NEAR(m.t, c.t, 1e-12) << "frame " << c.k << " at " << c.num << "/" << c.den << " -> " << c.target;
    }
}

// The count is frames * den * target / num, brought to a whole number: 7 frames at 50 fps last
// 0.14 s, which is 8.4 frames at 60, so 8 are expected. An empty source gives none.
TEST(FrameTiming, TheOutputLastsAsLongAsTheSource) {
    struct Case {
        long long frames, num, den;
        int target;
        long long expected;
    } cases[] = {
        {300, 30, 1, 120, 1200}, {300, 30, 1, 60, 600}, {240, 24, 1, 60, 600},  {1, 30, 1, 120, 4},
        {0, 30, 1, 120, 0},      {250, 25, 1, 60, 600}, {30000, 30000, 1001, 60, 60060}, {7, 50, 1, 60, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(output_frame_count(c.frames, c.num, c.den, c.target), c.expected)
            << c.frames << " frames at " << c.num << "/" << c.den << " -> " << c.target;
    }
}
