// The page's one-line summary and frame rates as ffprobe writes them, and its queries' time limit.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/api.h"
#include "engine/media_probe.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// Holds just the three keys the summary needs, so a test on rates can vary the rate and leave the
// size valid.
nlohmann::json stream_json(const std::string& rate, int w = 640, int h = 360) {
    return {{"width", w}, {"height", h}, {"r_frame_rate", rate}};
}

}  // namespace

// 12.5 gives "12" and 7.5 gives "8", each going to the even neighbour. "30/" is accepted as 30,
// whereas a bare "30" or a second slash is a failure.
TEST(MediaSummary, RatesRoundHalfToEvenAndFailuresGiveEmpty) {
    const std::uintmax_t mib250 = 250ull * 1048576;
    struct Case {
        std::string rate;
        std::string summary;  // "" for a failure
        // Failures fall back to 30.0, so the bare "30" row shows its failure only through the
        // empty summary.
        double fps;
    };
    const Case cases[] = {
        {"30/1", "640\u00d7360 \u00b7 30 fps \u00b7 250.0 MB", 30.0},
        {"299/10", "640\u00d7360 \u00b7 30 fps \u00b7 250.0 MB", 29.9},
        {"25/2", "640\u00d7360 \u00b7 12 fps \u00b7 250.0 MB", 12.5},
        {"15/2", "640\u00d7360 \u00b7 8 fps \u00b7 250.0 MB", 7.5},
        {"30/", "640\u00d7360 \u00b7 30 fps \u00b7 250.0 MB", 30.0},
        {"30000/1001", "640\u00d7360 \u00b7 30 fps \u00b7 250.0 MB", 30000.0 / 1001},
        {"0/1", "640\u00d7360 \u00b7 0 fps \u00b7 250.0 MB", 0.0},
        {"30", "", 30.0},
        {"0/0", "", 30.0},
        {"30/1/1", "", 30.0},
        {"x/1", "", 30.0},
        {"", "", 30.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_from_stream(stream_json(c.rate), mib250), c.summary) << c.rate;
        // The line break stands for the one that ends ffprobe's output; it must not disturb the
        // parsing.
        EXPECT_DOUBLE_EQ(fps_from(c.rate + "\n"), c.fps) << c.rate;
    }
}

TEST(MediaSummary, SizeHasOneDecimalRoundedHalfToEven) {
    // Quarters are exact in binary, so these are true ties: 0.25 goes down to 0.2, 0.75 up to 0.8
    // and 1.25 down to 1.2.
    const std::pair<std::uintmax_t, std::string> cases[] = {
        {1048576 / 4, "0.2"}, {1048576 * 3 / 4, "0.8"}, {0, "0.0"}, {1048576 * 5 / 4, "1.2"}, {1048576 * 3 / 2, "1.5"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(summary_from_stream(stream_json("30/1", 1920, 1080), bytes),
                  "1920\u00d71080 \u00b7 30 fps \u00b7 " + text + " MB");
    }
}

TEST(MediaSummary, StreamsWithoutSizeOrRateGiveEmpty) {
    // null and [] are not objects at all, and a width given as text counts as missing; each must
    // give an empty text instead of a JSON exception.
    for (const std::string text : {"null", "[]", "{}", R"({"height":1,"r_frame_rate":"1/1"})",
                                   R"({"width":1,"r_frame_rate":"1/1"})", R"({"width":1,"height":1})",
                                   R"({"width":"1","height":1,"r_frame_rate":"1/1"})"}) {
        EXPECT_EQ(summary_from_stream(nlohmann::json::parse(text), 0), "") << text;
    }
}

class RealProbe : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(RealProbe, AQueryThatNeverEndsIsStopped) {
    const std::string ffprobe = test::install_standin("ffmpeg", dir / "tool", "out=12.5\nhang=1\n", "ffprobe").string();
    auto child = start_child({{ffprobe, "x"}, StdoutMode::Capture, StderrMode::Discard});
    // An empty result means the time limit passed before the child was done.
    EXPECT_FALSE(child->communicate(std::chrono::milliseconds(300)).has_value());
    // wait() can return here only because communicate() has already ended the child; otherwise the
    // test itself would hang.
    EXPECT_NE(child->wait(), 0);  // killed, not finished
}
