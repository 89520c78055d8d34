// Progress numbers: whatever ffmpeg prints and whatever the duration, a report's
// percentage is a finite number within its band.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/text_utils.h"
#include "engine/rife_path.h"
#include "engine/tool_runner.h"

using namespace ovri;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, itself included, so a range check written as two comparisons
// can let it through; the tables below therefore pass it in explicitly.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The value is in microseconds despite its key: 2500000 gives 2.5 seconds. A negative number that
// parses becomes 0, while text that is no whole 64-bit number gives no time at all.
TEST(ProgressNumbers, OutputTimesAreFiniteAndNeverNegative) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"out_time_ms=9223372036854775807", 9223372036854.775807},
        {"out_time_ms=-9223372036854775808", 0.0},
        {"out_time_ms=-1", 0.0},
        {"out_time_ms=+2500000", 2.5},
        {"out_time_ms=99999999999999999999", std::nullopt},  // beyond 64 bits
        {"out_time_ms=inf", std::nullopt},
        {"out_time_ms=nan", std::nullopt},
        {"out_time_ms=1e9", std::nullopt},
        {"out_time_ms=-", std::nullopt},
    };
    for (const auto& [line, t] : cases) {
        const auto got = output_time_of(line);
        EXPECT_EQ(got.has_value(), t.has_value()) << line;
        // Rows that expect no time stop here, since neither optional may be dereferenced when
        // empty.
        if (got && t) {
            EXPECT_TRUE(std::isfinite(*got)) << line;
            EXPECT_GE(*got, 0.0) << line;
            EXPECT_DOUBLE_EQ(*got, *t) << line;
        }
    }
}

TEST(ProgressNumbers, OddDurationsAndTimesStayInTheBand) {
    // Halfway through gives 5 + 0.5 * 94 = 52. A duration that is zero, negative or not finite
    // gives the low end, and so does a time that is not finite. 1e300 / 1e-300 overflows although
    // both inputs are finite, and has to end at 99.
    const struct {
        double t, dur, want;
    } cases[] = {
        // band 5..99
        {5, 10, 52},     {5, 0, 5},      {5, -10, 5},    {5, -kInf, 5},  {5, kInf, 5},   {5, kNan, 5},
        {-5, 10, 5},     {kNan, 10, 5},  {kInf, 10, 5},  {-kInf, 10, 5}, {0, 0, 5},      {1e300, 1e-300, 99},
        {9223372036854.775807, 2, 99},   {1e-300, 1e300, 5},
    };
    for (const auto& c : cases) {
        const double p = map_progress(c.t, c.dur, 5, 99);
        EXPECT_TRUE(std::isfinite(p)) << c.t << " / " << c.dur;
        EXPECT_GE(p, 5.0);
        EXPECT_LE(p, 99.0);
        EXPECT_DOUBLE_EQ(p, c.want) << c.t << " / " << c.dur;
        // The report's text is a plain number.
        const std::string text = format_fixed(p, 1);
        // Digits and a point only: this also catches a minus sign, an exponent, "nan" and "inf".
        EXPECT_EQ(text.find_first_not_of("0123456789."), std::string::npos) << text;
    }
    // A band given the other way round still bounds the result.
    EXPECT_DOUBLE_EQ(map_progress(5, 10, 99, 5), 52);
    // With no usable duration the result is the band's first bound, here 99, not the smaller one.
    EXPECT_DOUBLE_EQ(map_progress(5, kNan, 99, 5), 99);
    EXPECT_DOUBLE_EQ(map_progress(5, 10, kNan, 99), 0);
}

TEST(ProgressNumbers, AiRoutePercentagesForOddDurations) {
    // Converting NaN or a huge double to int is undefined in C++, so the bounds have to hold
    // before the percentage becomes whole.
    for (double dur : {-10.0, -kInf, kInf, kNan, 0.0, 1e300}) {
        for (double fps : {30.0, 0.0, kNan, kInf, -1.0}) {
            for (long long n : {0LL, 1LL, 1000LL}) {
                const int p = rife::extract_percent(n, dur, fps);
                EXPECT_GE(p, 3) << n << " " << dur << " " << fps;
                EXPECT_LE(p, 18) << n << " " << dur << " " << fps;
            }
        }
    }
    // Includes 0 of 0 and a negative count, which must neither divide by zero nor fall below 20.
    for (long long done : {-5LL, 0LL, 10LL}) {
        for (long long expected : {-1LL, 0LL, 10LL}) {
            const int p = rife::interpolate_percent(done, expected);
            EXPECT_GE(p, 20) << done << " / " << expected;
            EXPECT_LE(p, 70) << done << " / " << expected;
        }
    }
}

}  // namespace
