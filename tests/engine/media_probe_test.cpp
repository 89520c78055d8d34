// What ffprobe tells about a file: the page's summary, the duration, the frame rate.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/api.h"
#include "engine/media_probe.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

std::string stream_json(const std::string& rate, int w = 640, int h = 360) {
    return R"({"programs":[],"streams":[{"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
           R"(,"r_frame_rate":")" + rate + R"("}]})";
}

}  // namespace

TEST(MediaSummary, RatesRoundHalfToEvenAndFailuresGiveEmpty) {
    const std::uintmax_t mib250 = 250ull * 1048576;
    struct Case {
        std::string rate;
        std::string summary;  // "" for a failure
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
        EXPECT_EQ(summary_from(stream_json(c.rate), mib250), c.summary) << c.rate;
        EXPECT_DOUBLE_EQ(fps_from(c.rate + "\n"), c.fps) << c.rate;
    }
}

TEST(MediaSummary, SizeHasOneDecimalRoundedHalfToEven) {
    const std::pair<std::uintmax_t, std::string> cases[] = {
        {1048576 / 4, "0.2"}, {1048576 * 3 / 4, "0.8"}, {0, "0.0"}, {1048576 * 5 / 4, "1.2"}, {1048576 * 3 / 2, "1.5"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(summary_from(stream_json("30/1", 1920, 1080), bytes),
                  "1920\u00d71080 \u00b7 30 fps \u00b7 " + text + " MB");
    }
}

TEST(MediaSummary, MalformedAnswersGiveEmpty) {
    for (const std::string text : {"", "not json", "[]", R"({"streams":[]})", R"({"programs":[]})",
                                   R"({"streams":[{"height":1,"r_frame_rate":"1/1"}]})",
                                   R"({"streams":[{"width":1,"r_frame_rate":"1/1"}]})",
                                   R"({"streams":[{"width":1,"height":1}]})"}) {
        EXPECT_EQ(summary_from(text, 0), "") << text;
    }
}

TEST(MediaDuration, ReadsDecimalsAndFallsBackToZero) {
    const std::pair<std::string, double> cases[] = {
        {"12.345000\n", 12.345}, {"  3\n", 3.0}, {"N/A\n", 0.0}, {"", 0.0}, {"\n", 0.0}, {"1,5", 0.0}};
    for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(duration_from(text), value) << text;
}

class RealProbe : public ::testing::Test {
protected:
    test::TempDir dir;
    Api api;
    void SetUp() override { FFPROBE = test::real_ffprobe(); }
};

TEST_F(RealProbe, VideoClip) {
    auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 2, .width = 320, .height = 240, .rate = "25"});
    const std::string size = [&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", fs::file_size(clip) / 1048576.0);
        return std::string(buf);
    }();
    EXPECT_EQ(api._probe(clip), "320\u00d7240 \u00b7 25 fps \u00b7 " + size + " MB");
    EXPECT_NEAR(api._duration(clip), 2.0, 0.1);
    EXPECT_DOUBLE_EQ(api._fps(clip), 25.0);
    EXPECT_EQ(video_presence(clip), VideoPresence::Yes);
}

TEST_F(RealProbe, AudioOnlyFile) {
    auto clip = test::make_clip(dir / "tone.m4a", {.seconds = 1.5, .video = false});
    EXPECT_EQ(api._probe(clip), "");
    EXPECT_DOUBLE_EQ(api._fps(clip), 30.0);
    EXPECT_NEAR(api._duration(clip), 1.5, 0.1);
    EXPECT_EQ(video_presence(clip), VideoPresence::No);
}

TEST_F(RealProbe, NotAMediaFileOrMissingTool) {
    std::ofstream(dir / "notes.txt") << "hello";
    const std::string text = (dir / "notes.txt").string();
    EXPECT_EQ(api._probe(text), "");
    EXPECT_DOUBLE_EQ(api._duration(text), 0.0);
    EXPECT_DOUBLE_EQ(api._fps(text), 30.0);
    EXPECT_EQ(video_presence(text), VideoPresence::Unknown);

    FFPROBE = (dir / "no-such-ffprobe").string();
    auto clip = test::make_clip(dir / "clip.mp4");
    EXPECT_EQ(api._probe(clip), "");
    EXPECT_DOUBLE_EQ(api._duration(clip), 0.0);
    EXPECT_DOUBLE_EQ(api._fps(clip), 30.0);
    EXPECT_EQ(video_presence(clip), VideoPresence::Unknown);
}

TEST_F(RealProbe, AQueryThatNeverEndsIsStopped) {
    FFPROBE = test::write_script(dir / "ffprobe", "echo 12.5; exec sleep 30").string();
    auto child = start_child({{FFPROBE, "x"}, StdoutMode::Capture, StderrMode::Discard});
    EXPECT_FALSE(child->communicate(std::chrono::milliseconds(300)).has_value());
    EXPECT_NE(child->wait(), 0);  // killed, not finished
}
