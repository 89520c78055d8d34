// Reading the options the page sends with a start request.
#include <gtest/gtest.h>

#include "engine/conversion_options.h"

using namespace ovri;
using nlohmann::json;

TEST(ConversionOptions, DefaultsForMissingOrEmpty) {
    for (const json& opts : {json(nullptr), json::object(), json::array()}) {
        auto o = read_options(opts);
        EXPECT_EQ(o.fps, "60");
        EXPECT_EQ(o.codec, "h264");
        EXPECT_TRUE(o.gpu);
        EXPECT_TRUE(o.rife);
        EXPECT_DOUBLE_EQ(o.bitrate, 15);
    }
}

TEST(ConversionOptions, BitrateIsReadAndClamped) {
    const std::pair<json, double> cases[] = {
        {0, 15},        {"", 15},      {nullptr, 15}, {false, 15},  {"abc", 15},   {json::array(), 15},
        {5, 10},        {25, 20},      {"12.5", 12.5}, {" 18 ", 18}, {12.5, 12.5}, {"1e1", 10},
        {"30", 20},     {-3, 10},      {"nan", 15},   {true, 10},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_DOUBLE_EQ(read_options({{"bitrate", value}}).bitrate, expected) << value.dump();
    }
}

TEST(ConversionOptions, TruthValues) {
    const std::pair<json, bool> cases[] = {
        {false, false}, {0, false},    {"", false},   {nullptr, false}, {json::array(), false}, {json::object(), false},
        {true, true},   {1, true},     {"0", true},   {"false", true},  {json::array({0}), true}, {0.5, true},
    };
    for (const auto& [value, expected] : cases) {
        auto o = read_options({{"gpu", value}, {"rife", value}});
        EXPECT_EQ(o.gpu, expected) << value.dump();
        EXPECT_EQ(o.rife, expected) << value.dump();
    }
}

TEST(ConversionOptions, FpsTextForm) {
    const std::pair<json, std::string> cases[] = {
        {"120", "120"}, {120, "120"}, {60, "60"}, {120.0, "120"}, {"59.94", "59.94"}, {nullptr, "60"}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(read_options({{"fps", value}}).fps, expected) << value.dump();
    }
    EXPECT_EQ(read_options({{"codec", "h265"}}).codec, "h265");
}
