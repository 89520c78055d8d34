// Whole conversions by the streaming route, with real ffmpeg on small generated clips:
// the frame rate asked for, the source's length, and its sound kept in step.
#include <gtest/gtest.h>

#include <cmath>

#include "util/path_text.h"
#include "shell/api.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

// ffprobe writes some numbers as JSON strings, such as a duration, and others as plain numbers,
// such as a width. Anything else, null included, gives NAN, which fails every equality and
// nearness check instead of passing for 0.
double number_of(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return std::stod(v.get<std::string>());
    return NAN;
}

class MotionRoute : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::PageCapture page;
    test::EventRecorder events;
    ToolPaths tools = test::real_tools();
    // Declared last because it is built from the members above; members are destroyed in reverse
    // order, so it goes before the page and the recorder it was given.
    test::LazyApi api{tools, page, &events};

    // Starts a job, waits for its end; how it ended and the output's page call.
    std::pair<test::Ending, std::string> convert(const json& opts) {
        // Both recorders keep adding up over a test, so the counts taken before the start mark
        // where this job's entries begin. With two earlier ends, the wait is for a third and the
        // outcome read is at index 2.
        const std::size_t before = page.calls().size();
        const std::size_t ends = events.outcomes().size();
        // EXPECT is used because ASSERT can only stand in a function that returns void.
        EXPECT_EQ(api->start_encode(opts), json({{"ok", true}}));
        EXPECT_TRUE(events.wait_for_ends(ends + 1));
        const auto calls = page.calls();
        std::string output;
        // If the job makes several output calls, the last one is kept; with none, the string stays
        // empty.
        for (auto it = calls.begin() + static_cast<long>(before); it != calls.end(); ++it) {
            if (it->rfind("ovriOutput(", 0) == 0) output = *it;
        }
        const auto outcomes = events.outcomes();
        // When the wait runs out there is no entry to index, so an empty Ending goes back and the
        // caller's comparison fails.
        return {outcomes.size() > ends ? test::ending_of(outcomes[ends]) : test::Ending{}, output};
    }
};

}  // namespace

TEST_F(MotionRoute, ConvertsToTheAskedRateWithTheSourcesLengthAndSoundInStep) {
    // A source slower than the target goes by "motion" unless smooth is false, which gives
    // "repeat"; one faster than the target goes by "reduce".
    struct Case {
        const char* rate;
        json options;
        const char* output;
        double fps;
        const char* route;
    } cases[] = {
        {"30", {{"fps", "120"}, {"rife", false}}, "clip_ovri_120fps.mp4", 120, "motion"},
        {"30", {{"fps", "60"}}, "clip_ovri_60fps.mp4", 60, "motion"},
        {"25", {{"fps", "60"}, {"smooth", true}}, "clip_ovri_60fps.mp4", 60, "motion"},
        {"30", {{"fps", "60"}, {"smooth", false}}, "clip_ovri_60fps.mp4", 60, "repeat"},
        {"24000/1001", {{"fps", "60"}, {"smooth", false}}, "clip_ovri_60fps.mp4", 60, "repeat"},
        // A phone's slow-motion clip: no picture past the source's end.
        {"240", {{"fps", "60"}}, "clip_ovri_60fps.mp4", 60, "reduce"},
        {"100", {{"fps", "60"}}, "clip_ovri_60fps.mp4", 60, "reduce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " fps source, " + c.options.dump());
        const auto src = test::make_clip(dir / "clip.mov", {.seconds = 2.0, .rate = c.rate});
        api->choose_source(utf8_from_path(src));
        const auto [last, output] = convert(c.options);
        EXPECT_EQ(last, test::done_saving(c.output));
        EXPECT_NE(output.find(std::string("\"route\":\"") + c.route + "\""), std::string::npos) << output;

        const auto info = test::probe_json(dir / c.output);
        const auto v = test::stream_of(info, "video");
        const auto a = test::stream_of(info, "audio");
        // Ends the test before the sound's fields are looked up in a null value.
        ASSERT_FALSE(a.is_null());
        EXPECT_DOUBLE_EQ(test::rate_value(v["r_frame_rate"]), c.fps);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["color_primaries"], "bt709");
        // The length is measured from the clip, as whole frames need not fill exactly the two
        // seconds asked for.
        const double source_seconds = number_of(test::stream_of(test::probe_json(src), "video")["duration"]);
        // For example, 48 frames at 24000/1001 last 2.002 s; 2.002 * 60 = 120.12, so 120 frames
        // are expected.
        EXPECT_EQ(number_of(v["nb_frames"]), std::round(source_seconds * c.fps));
        EXPECT_NEAR(number_of(v["duration"]), source_seconds, 0.01);
        // Sound starts and ends with the picture.
        EXPECT_NEAR(number_of(a["start_time"]), number_of(v["start_time"]), 0.05);
        // The margin is wider than the picture's because coded sound ends on a packet's edge, not
        // on a frame's.
        EXPECT_NEAR(number_of(a["duration"]), number_of(v["duration"]), 0.1);
        EXPECT_EQ(a["channels"], 2);
        // Most cases share an output name; removing the file keeps the next case from probing this
        // one's result.
        fs::remove(dir / c.output);
    }
}

TEST_F(MotionRoute, APortraitClipKeepsItsShapeAndTheRouteIsToldBeforeStart) {
    const auto src = test::make_clip(dir / "tall.mp4", {.seconds = 1.0, .width = 180, .height = 320, .rate = "24"});
    // Once the file has been read, the route is known.
    EXPECT_EQ(api->output_status({{"fps", "120"}})["route"], nullptr);
    ASSERT_EQ(api->choose_source(utf8_from_path(src))["name"], "tall.mp4");
    // The same options go to convert() below, so the route told here is for the job that then
    // runs.
    const json status = api->output_status({{"fps", "120"}, {"rife", false}});
    EXPECT_EQ(status["route"], "motion");
    EXPECT_EQ(api->output_status({{"fps", "60"}, {"smooth", false}})["route"], "repeat");
    const auto [last, output] = convert({{"fps", "120"}, {"rife", false}});
    EXPECT_EQ(last, test::done_saving("tall_ovri_120fps.mp4"));
    const auto v = test::stream_of(test::probe_json(dir / "tall_ovri_120fps.mp4"), "video");
    // Swapped sides, or bars added to make the picture wide, would fail these two checks.
    EXPECT_EQ(v["width"], 180);
    EXPECT_EQ(v["height"], 320);
}
