// What is done to the source's pictures: interlaced sources, told apart by their field
// order, converted into whole pictures, one per field, by every route; and the picture
// brought down to the chosen size, never up.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/encoder_command.h"
#include "engine/picture_steps.h"
#include "engine/media_info.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ovri {
namespace {

json one_stream(const json& fields) {
    json stream = {{"codec_type", "video"}, {"width", 1920}, {"height", 1080}};
    stream.update(fields);
    return {{"format", {{"duration", "4.0"}}}, {"streams", {stream}}};
}

TEST(Deinterlace, TheFieldOrderTellsAnInterlacedSourceAndItsPictureRate) {
    struct Case {
        json fields;
        bool interlaced;
        double fps;
    };
    const Case cases[] = {
        {{{"field_order", "tt"}, {"r_frame_rate", "25/1"}, {"avg_frame_rate", "25/1"}}, true, 50},
        // A transport stream may give fields as r_frame_rate: the average tells frames.
        {{{"field_order", "tt"}, {"r_frame_rate", "50/1"}, {"avg_frame_rate", "25/1"}}, true, 50},
        {{{"field_order", "bb"}, {"r_frame_rate", "30000/1001"}, {"avg_frame_rate", "30000/1001"}}, true, 60000.0 / 1001},
        {{{"field_order", "tb"}, {"r_frame_rate", "25/1"}, {"avg_frame_rate", "0/0"}}, true, 50},
        {{{"field_order", "bt"}, {"r_frame_rate", "25/1"}}, true, 50},
        {{{"field_order", "progressive"}, {"r_frame_rate", "25/1"}, {"avg_frame_rate", "25/1"}}, false, 25},
        {{{"field_order", "unknown"}, {"r_frame_rate", "25/1"}}, false, 25},
        {{{"r_frame_rate", "24/1"}}, false, 24},
    };
    for (const auto& c : cases) {
        const MediaInfo info = media_info_from(one_stream(c.fields).dump(), 1000);
        EXPECT_EQ(info.interlaced, c.interlaced) << c.fields.dump();
        EXPECT_DOUBLE_EQ(info.fps, c.fps) << c.fields.dump();
        EXPECT_EQ(deinterlace_filter(info).empty(), !c.interlaced) << c.fields.dump();
    }
}

TEST(PictureSize, OnlyAPictureBiggerThanTheChoiceIsBroughtDown) {
    struct Case {
        int width, height, lines;
        bool scaled;
    };
    const Case cases[] = {
        {1920, 1080, 720, true},  {1920, 1080, 1080, false}, {1280, 720, 1080, false}, {1080, 1920, 720, true},
        {720, 1280, 720, false},  {3840, 2160, 1440, true},  {3840, 2160, 0, false},   {0, 0, 720, true},
    };
    for (const auto& c : cases) {
        MediaInfo info;
        info.has_video = true;
        info.width = c.width;
        info.height = c.height;
        ConversionOptions options;
        options.max_lines = c.lines;
        EXPECT_EQ(!size_filter(info, options).empty(), c.scaled) << c.width << "x" << c.height << " to " << c.lines;
    }
}

TEST(Deinterlace, FilterChainsLeaveOutEmptySteps) {
    EXPECT_EQ(filter_chain({"", "a", "", "b=1:c=2", ""}), "a,b=1:c=2");
    EXPECT_EQ(filter_chain({"", ""}), "");
}

// The fields become pictures and the picture its size before the rate changes: 50i
// counts as 50 pictures a second, and 120 fps blends sized pictures.
TEST(PictureSteps, TheDirectRoutesChangeTheRateAfterThePictureSteps) {
    MediaInfo info;
    info.has_video = true;
    info.width = 1920;
    info.height = 1080;
    info.interlaced = true;
    ConversionOptions options;
    options.max_lines = 720;
    for (const auto& [fps, rate] : {std::pair{"60", "fps=60"}, {"120", "minterpolate=fps=120:mi_mode=blend"}}) {
        options.fps = fps;
        const std::string chain = direct_route_filters(info, options);
        SCOPED_TRACE(chain);
        const auto bwdif = chain.find("bwdif="), scale = chain.find("scale="), step = chain.find(rate);
        ASSERT_EQ(bwdif, 0u);
        EXPECT_LT(bwdif, scale);
        EXPECT_LT(scale, step);
        EXPECT_NE(step, std::string::npos);
        EXPECT_TRUE(chain.ends_with(COLOR_709));
    }
}

// What ffmpeg's interlace detector counts in a file: interlaced and progressive frames.
std::pair<int, int> detected_frames(const fs::path& file) {
    const auto run = test::run_tool({test::real_ffmpeg(), "-hide_banner", "-nostdin", "-i", file.string(), "-vf",
                                     "idet", "-an", "-f", "null", "-"});
    std::smatch m;
    const std::regex multi(R"(Multi frame detection: TFF:\s*(\d+) BFF:\s*(\d+) Progressive:\s*(\d+))");
    if (!run.ok || !std::regex_search(run.output, m, multi)) {
        ADD_FAILURE() << run.output;
        return {-1, -1};
    }
    return {std::stoi(m[1]) + std::stoi(m[2]), std::stoi(m[3])};
}

// A camcorder's 50i: two seconds of a moving test picture, woven into top-field-first
// frames at 25 a second.
fs::path make_interlaced_clip(const fs::path& path) {
    const auto run = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=s=320x240:r=50", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                     "-t", "2", "-vf", "interlace=scan=tff", "-c:v", "libx264", "-flags", "+ildct+ilme",
                                     "-x264-params", "tff=1", "-pix_fmt", "yuv420p", "-c:a", "aac", path.string()});
    if (!run.ok) throw std::runtime_error(run.output);
    return path;
}

class DeinterlacedOutput : public ::testing::TestWithParam<bool> {};

// With Smooth motion (the motion route) and without (frames repeated), the 60 fps output
// holds whole pictures: the detector, which finds every frame of the source interlaced,
// takes at most a few sharp moving edges for interlacing (about one frame in ten).
TEST_P(DeinterlacedOutput, EveryRouteMakesWholePictures) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path src = make_interlaced_clip(dir / "camcorder.mp4");
    const auto [source_interlaced, source_progressive] = detected_frames(src);
    ASSERT_GT(source_interlaced, 40) << "the fixture is interlaced";

    const ToolPaths tools = test::real_tools();
    const MediaInfo info = probe_media(tools.ffprobe, src.string());
    ASSERT_TRUE(info.interlaced);
    EXPECT_DOUBLE_EQ(info.fps, 50);

    ConversionOptions options;
    options.smooth = GetParam();
    const JobOutcome outcome = test::convert_once(src, options);
    ASSERT_EQ(outcome.end, JobEnd::done) << outcome.note;

    const fs::path out = dir / "camcorder_ovri_60fps.mp4";
    ASSERT_TRUE(fs::exists(out));
    const auto video = test::stream_of(test::probe_json(out), "video");
    EXPECT_EQ(video.value("r_frame_rate", ""), "60/1");
    const auto [interlaced, progressive] = detected_frames(out);
    EXPECT_LT(interlaced, (interlaced + progressive) / 5) << interlaced << " interlaced, " << progressive << " progressive";
}

INSTANTIATE_TEST_SUITE_P(Routes, DeinterlacedOutput, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Motion" : "Repeat"; });

// Converted at "720 lines" on either route, a 4:3 picture keeps its shape, a portrait one keeps its
// width as the shorter side, and a smaller one stays as it is.
TEST(PictureSize, TheOutputHasTheChosenSizeAndTheSourcesShape) {
    struct Case {
        int width, height;
        int out_width, out_height;
        bool smooth;  // along the motion, else frames repeated
    };
    const Case cases[] = {{1440, 1080, 960, 720, true}, {1080, 1440, 720, 960, false}, {640, 360, 640, 360, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        test::ScopedTmpdir tmp;
        test::TempDir dir;
        const fs::path src =
            test::make_clip(dir / "clip.mp4", {.seconds = 0.5, .width = c.width, .height = c.height, .rate = "30"});
        ConversionOptions options;
        options.smooth = c.smooth;
        options.max_lines = 720;
        const JobOutcome outcome = test::convert_once(src, options);
        ASSERT_EQ(outcome.end, JobEnd::done) << outcome.note;
        const auto video = test::stream_of(test::probe_json(dir / "clip_ovri_60fps.mp4"), "video");
        EXPECT_EQ(video.value("width", 0), c.out_width);
        EXPECT_EQ(video.value("height", 0), c.out_height);
    }
}

}  // namespace
}  // namespace ovri
