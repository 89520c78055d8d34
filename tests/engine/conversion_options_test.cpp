// Reading the options the page sends with a start request: only what the page offers
// is taken, anything else takes the default.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "shell/api.h"
#include "engine/conversion_options.h"
#include "engine/output_file.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

// A json value can hold these as floats, but dump() prints both as null, so a failing case that
// uses one shows null in its message.
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ConversionOptions, DefaultsForMissingOrEmpty) {
    // The bare text "60" and the number 7 would be plausible field values, but outside an object
    // they name no field, so the full set of defaults applies.
    for (const json& opts : {json(nullptr), json::object(), json::array(), json("60"), json(7)}) {
        auto o = read_options(opts);
        EXPECT_EQ(o.fps, "60");
        EXPECT_EQ(o.codec, "h264");
        EXPECT_TRUE(o.gpu);
        EXPECT_TRUE(o.rife);
        EXPECT_EQ(o.rate.mode, RateControl::Mode::quality);
        EXPECT_EQ(o.rate.quality, 5);
        EXPECT_DOUBLE_EQ(o.rate.bitrate, 15);
    }
}

TEST(ConversionOptions, Fps) {
    // The default is itself "60", so a refused value and an accepted 60 look alike. The cases
    // built on 120 tell them apart: "120 " would give "120" if text were trimmed, 120.5 if numbers
    // were truncated, "120fps" if leading digits were enough. Numbers match by value, so 120.0
    // counts as 120.
    const std::pair<json, std::string> cases[] = {
        {"60", "60"},      {"120", "120"},  {60, "60"},        {120, "120"},     {120.0, "120"},   {60.0, "60"},
        {" 60\n", "60"},   {"120 ", "60"},  {"060", "60"},     {"59.94", "60"},  {"240", "60"},    {"", "60"},
        {30, "60"},        {120.5, "60"},   {-120, "60"},      {nullptr, "60"},  {true, "60"},     {json::array({120}), "60"},
        {json::object({{"fps", 120}}), "60"}, {"120fps", "60"}, {"12", "60"}, {kNan, "60"},  {kInf, "60"},
    };
    for (const auto& [value, expected] : cases) {
        // The nested braces make a JSON object, because nlohmann::json reads a list of pairs that
        // each start with a string as keys and values.
        EXPECT_EQ(read_options({{"fps", value}}).fps, expected) << value.dump();
    }
}

TEST(ConversionOptions, Codec) {
    // Text must match in case and spacing. The near misses of h265 show this, since they would
    // give "h265" under a looser comparison.
    const std::pair<json, std::string> cases[] = {
        {"h264", "h264"}, {"h265", "h265"}, {"H265", "h264"}, {" h265", "h264"}, {"hevc", "h264"},
        {"", "h264"},     {265, "h264"},    {nullptr, "h264"}, {true, "h264"},   {json::array({"h265"}), "h264"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(read_options({{"codec", value}}).codec, expected) << value.dump();
    }
}

TEST(ConversionOptions, Switches) {
    // Only true and false are switch positions; anything else leaves the default (on).
    const std::pair<json, bool> cases[] = {
        {true, true},  {false, false}, {0, true},       {1, true},         {"", true},
        {"false", true}, {nullptr, true}, {json::array(), true}, {json::object(), true},
    };
    for (const auto& [value, expected] : cases) {
        auto o = read_options({{"gpu", value}, {"rife", value}});
        EXPECT_EQ(o.gpu, expected) << value.dump();
        EXPECT_EQ(o.rife, expected) << value.dump();
    }
    // Opposite values show that each switch follows its own key, which the loop cannot show
    // because it gives both the same value.
    auto o = read_options({{"gpu", false}, {"rife", true}});
    EXPECT_FALSE(o.gpu);
    EXPECT_TRUE(o.rife);
}

TEST(ConversionOptions, BitrateIsReadAndClamped) {
    // Usable numbers are clamped to 2 through 40, so 1 gives 2 and "50" gives 40, while unusable
    // values take the default 15. Infinity counts as unusable and is not clamped to 40. Zero
    // depends on its type: the number 0 takes the default, but the text "0" is clamped to 2. Text
    // may have spaces around it or an exponent, but no unit after it.
    const std::pair<json, double> cases[] = {
        {12, 12},     {12.5, 12.5},  {2, 2},         {40, 40},        {1, 2},         {45, 40},
        {-3, 2},      {0, 15},       {"12.5", 12.5}, {" 18 ", 18},    {"1e1", 10},    {"50", 40},
        {"0", 2},     {"", 15},      {"abc", 15},    {"nan", 15},     {"inf", 15},    {"12 Mbit", 15},
        {nullptr, 15}, {false, 15},  {true, 15},     {json::array(), 15}, {json::array({12}), 15},
        {json::object(), 15}, {kNan, 15}, {kInf, 15}, {-kInf, 15},
    };
    for (const auto& [value, expected] : cases) {
        const double got = read_options({{"bitrate", value}}).rate.bitrate;
        EXPECT_TRUE(std::isfinite(got)) << value.dump();
        EXPECT_DOUBLE_EQ(got, expected) << value.dump();
    }
}

TEST(ConversionOptions, PictureSize) {
    // Here 0 is the result for every refused value. Unlike the frame rate, a size sent as text is
    // refused even when its digits match, and 1080.5 is not rounded to an offered size.
    const std::pair<json, int> cases[] = {
        {720, 720}, {1080, 1080}, {1440, 1440}, {2160, 2160}, {0, 0},   {1080.0, 1080}, {"720", 0},
        {480, 0},   {-720, 0},    {1080.5, 0},  {nullptr, 0}, {true, 0}, {kNan, 0},      {json::array({720}), 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(read_options({{"size", value}}).max_lines, expected) << value.dump();
    }
}

TEST(ConversionOptions, RateModeAndQuality) {
    using Mode = RateControl::Mode;
    // Quality is clamped to 0 through 10, and anything but a finite number gives 5, even the text
    // "7". The third row shows that the quality is still read when the mode is bitrate.
    const std::tuple<json, json, Mode, int> cases[] = {
        {"quality", 0, Mode::quality, 0},   {"quality", 10, Mode::quality, 10}, {"bitrate", 7, Mode::bitrate, 7},
        {"quality", 7.4, Mode::quality, 7}, {"quality", -2, Mode::quality, 0},  {"quality", 11, Mode::quality, 10},
        {"Bitrate", "7", Mode::quality, 5}, {"", kNan, Mode::quality, 5},       {nullptr, true, Mode::quality, 5},
        {json::array({"bitrate"}), kInf, Mode::quality, 5},
    };
    for (const auto& [mode, quality, expected_mode, expected_quality] : cases) {
        const auto rate = read_options({{"rate", mode}, {"quality", quality}}).rate;
        EXPECT_EQ(rate.mode, expected_mode) << mode.dump();
        EXPECT_EQ(rate.quality, expected_quality) << quality.dump();
    }
}

TEST(ConversionOptions, OnlyOfferedValuesReachTheOutputName) {
    // The frame rate text becomes part of a file name, so a slash, quote or line break that got
    // through would change the path or the name.
    for (const json& fps : {json(" 60\n"), json("120/../../x"), json("60'"), json(60), json("120")}) {
        const std::string out = output_path_for("/v/clip.mov", read_options({{"fps", fps}}).fps);
        EXPECT_TRUE(out == "/v/clip_ovri_60fps.mp4" || out == "/v/clip_ovri_120fps.mp4") << fps.dump() << " " << out;
    }
}

// A start request as the bridge hands it on: the odd fps text converts at 60 into the
// usual name, and no file with a line break in its name appears.
TEST(ConversionOptions, AStartRequestWithAnOddFpsTextWritesTheUsualName) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::PageCapture page;
    ToolPaths tools = test::real_tools();
    test::LazyApi api{tools, page};
    const auto src = test::make_clip(dir / "clip.mp4", {.seconds = 0.5, .width = 160, .height = 120});
    // The source has to be chosen first, as the start request below carries only options and no
    // path.
    api->choose_source(src.string());

    ASSERT_EQ(api->start_encode({{"fps", " 60\n"}, {"codec", "h264\n"}, {"bitrate", "15"}}), json({{"ok", true}}));
    // The start call replies before the conversion is over, so the files can be checked only after
    // a final event. ASSERT ends the test here if none comes within three minutes.
    ASSERT_TRUE(page.wait_for(
        [](const auto& calls) { return std::any_of(calls.begin(), calls.end(), test::is_final); },
        std::chrono::minutes(3)));
    EXPECT_TRUE(fs::exists(dir / "clip_ovri_60fps.mp4"));
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find_first_of("\r\n"), std::string::npos) << e.path();
    }
}

}  // namespace
