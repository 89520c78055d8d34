// Quality mode's size estimate: reading the pieces' picture sizes, scaling them to the
// whole length, and a real estimate of a generated clip beside its real conversion.
#include "engine/size_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "engine/child_slot.h"
#include "engine/encoder_command.h"
#include "engine/output_file.h"
#include "engine/picture_steps.h"
#include "engine/size_estimator.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

TEST(SizeEstimate, ReadsEachPicturesSizeFromTheListing) {
    const std::string listing =
        "#software: Lavf59.27.100\n"
        "#tb 0: 1/60\n"
        "0,         -2,          0,        1,    66236, 0x6d1c2a4b, F=0x3\n"
        "0,         -1,          4,        1,     4266, 0x1f0e2d33\n"
        "0,          0,          1,        1,       80, 0x00aa01bb\n";
    EXPECT_EQ(picture_sizes_from(listing), (std::vector<long long>{66236, 4266, 80}));
    EXPECT_TRUE(picture_sizes_from("").empty());
    EXPECT_TRUE(picture_sizes_from("#tb 0: 1/60\nnot a listing\n").empty());
}

TEST(SizeEstimate, KeyframesAndSettledPicturesAreScaledApart) {
    struct Case {
        const char* what;
        std::vector<std::vector<long long>> pieces;
        double pictures;
        int interval;
        std::optional<double> bytes;
    };
    const Case cases[] = {
        // A still picture: one big keyframe, then almost nothing; a whole encode makes
        // two keyframes in 1200 pictures, not one in every piece's length.
        {"still", {{60000, 5000, 100, 100, 100, 100, 1, 1}}, 1200, 600, 2 * 60000.0 + 1198 * 100.0},
        {"two pieces averaged", {{1000, 50, 10, 10, 10, 10, 10, 1}, {3000, 50, 30, 30, 30, 30, 30, 1}}, 100, 600,
         2000.0 + 99 * 20.0},
        {"a piece too short to tell is left out", {{9, 9}, {1000, 10, 10, 1}}, 10, 600, 1000.0 + 9 * 10.0},
        {"no piece", {}, 100, 600, std::nullopt},
        {"no length", {{1000, 10, 10, 10}}, 0, 600, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bytes = scaled_video_bytes(c.pieces, c.pictures, c.interval);
        ASSERT_EQ(bytes.has_value(), c.bytes.has_value()) << c.what;
        if (bytes) {
            EXPECT_NEAR(*bytes, *c.bytes, 1e-6) << c.what;
        }
    }
}

TEST(SizeEstimate, APieceIsEncodedAsTheJobEncodes) {
    MediaInfo info;
    info.has_video = true;
    info.width = 1920;
    info.height = 1080;
    ConversionOptions options;
    options.max_lines = 720;
    const auto cmd = size_sample_command("ffmpeg", "it's \"a\" clip.mkv", info, options, "libx264", 12.5, 20);
    auto after = [&](const std::string& flag) {
        const auto it = std::find(cmd.begin(), cmd.end(), flag);
        return it == cmd.end() || it + 1 == cmd.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(after("-ss"), "12.500");
    // A keyframe's time rounded down would seek to the keyframe before it.
    const auto at_keyframe = size_sample_command("ffmpeg", "a.mkv", info, options, "libx264", 25.0 / 3, 20);
    EXPECT_EQ(*(std::find(at_keyframe.begin(), at_keyframe.end(), "-ss") + 1), "8.334");
    EXPECT_EQ(after("-i"), "it's \"a\" clip.mkv");
    EXPECT_EQ(after("-c:v"), "libx264");
    EXPECT_EQ(after("-crf"), std::to_string(encoder_quality_value("libx264", options.rate.quality)));
    EXPECT_EQ(after("-frames:v"), "20");
    EXPECT_EQ(after("-r"), "60");
    EXPECT_EQ(after("-vf"), direct_route_filters(info, options, false));
    EXPECT_EQ(after("-f"), "framecrc");
    EXPECT_EQ(std::count(cmd.begin(), cmd.end(), "-c:a"), 0);
    EXPECT_EQ(std::count(cmd.begin(), cmd.end(), "-movflags"), 0);
    EXPECT_EQ(std::count(cmd.begin(), cmd.end(), "-force_key_frames"), 0);

    // With a warm-up its pictures come first, and the piece's keyframe after them.
    const auto warmed = size_sample_command("ffmpeg", "a.mkv", info, options, "libx264", 12.5, 20, 12);
    const auto value = [&](const std::string& flag) { return *(std::find(warmed.begin(), warmed.end(), flag) + 1); };
    EXPECT_EQ(value("-frames:v"), "32");
    EXPECT_EQ(value("-force_key_frames"), "expr:eq(n,12)");

    // At 120 the job's pictures are not blended after the seek, where the moments moved.
    options.fps = "120";
    const auto at_120 = size_sample_command("ffmpeg", "a.mkv", info, options, "libx264", 12.5, 20);
    const std::string chain = *(std::find(at_120.begin(), at_120.end(), "-vf") + 1);
    EXPECT_NE(chain.find("fps=120"), std::string::npos) << chain;
    EXPECT_EQ(chain.find("minterpolate"), std::string::npos) << chain;
}

// On the motion route a piece is decoded to the source pictures its output pictures
// fall between, and the encoder lists the sizes of the pictures the stream made.
TEST(SizeEstimate, AMotionPieceIsDecodedAndEncodedAsTheJobDoes) {
    MediaInfo info;
    info.has_video = true;
    info.width = 1920;
    info.height = 1080;
    info.fps = 30;
    ConversionOptions options;
    options.fps = "120";
    const auto cmds = motion_sample_commands("ffmpeg", "it's \"a\" clip.mkv", info, options, "libx265", 12.5, 40,
                                             "/tmp/a b/pictures.txt");
    auto after = [](const std::vector<std::string>& cmd, const std::string& flag) {
        const auto it = std::find(cmd.begin(), cmd.end(), flag);
        return it == cmd.end() || it + 1 == cmd.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(after(cmds.decoder, "-ss"), "12.500");
    EXPECT_EQ(after(cmds.decoder, "-i"), "it's \"a\" clip.mkv");
    EXPECT_EQ(after(cmds.decoder, "-frames:v"), "11") << "ten source pictures hold 40 at 120 fps, and one after";
    EXPECT_NE(after(cmds.decoder, "-vf").find("fps=30.000000000"), std::string::npos);
    EXPECT_EQ(after(cmds.decoder, "-f"), "yuv4mpegpipe");
    EXPECT_EQ(cmds.decoder.back(), "pipe:1");

    EXPECT_EQ(after(cmds.encoder, "-i"), "pipe:0");
    EXPECT_EQ(after(cmds.encoder, "-r"), "120");
    EXPECT_EQ(after(cmds.encoder, "-c:v"), "libx265");
    EXPECT_EQ(after(cmds.encoder, "-crf"), std::to_string(encoder_quality_value("libx265", options.rate.quality)));
    EXPECT_EQ(cmds.encoder[cmds.encoder.size() - 2], "-y");
    EXPECT_EQ(cmds.encoder.back(), "/tmp/a b/pictures.txt");
    EXPECT_EQ(std::count(cmds.encoder.begin(), cmds.encoder.end(), "framecrc"), 1);
    EXPECT_EQ(std::count(cmds.encoder.begin(), cmds.encoder.end(), "-c:a"), 0);
}

// A clip within a quarter of its real conversion, by either route (frames repeated,
// and in-between pictures made as the job makes them):
//  - one shorter than the pieces together is encoded whole, so its estimate is its
//    converted size less the MP4's own bytes;
//  - a longer one is told from two pieces, encoded side by side.
// No sound: half a second of it is counted at its nominal rate, which AAC encoders
// (Linux's ffmpeg, the Windows one) undershoot by different amounts on a tone.
TEST(SizeEstimate, AClipIsToldWithinAQuarterOfItsRealSize) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const ToolPaths tools = test::real_tools();
    for (const double seconds : {0.5, 4.0}) {
        const auto clip =
            test::make_clip(dir / (std::to_string(seconds) + ".mp4"), {.seconds = seconds, .audio = false});
        const MediaInfo info = probe_media(tools.ffprobe, clip.string());
        for (const bool smooth : {false, true}) {
            ConversionOptions options;
            options.smooth = smooth;
            options.gpu = false;
            ChildSlot slot;
            const auto estimate = estimate_output_size(clip.string(), info, options, tools, slot);
            ASSERT_TRUE(estimate) << seconds << " s, smooth " << smooth;
            const JobOutcome outcome = test::convert_once(clip, options);
            ASSERT_EQ(outcome.end, JobEnd::done) << outcome.note;
            const double real = static_cast<double>(fs::file_size(outcome.output));
            EXPECT_NEAR(static_cast<double>(*estimate), real, 0.25 * real) << seconds << " s, smooth " << smooth;
            fs::remove(outcome.output);
        }
    }
}

// A cancel before the trial starts nothing; one during it stops both pieces at once.
TEST(SizeEstimate, ACancelStopsIt) {
    test::TempDir dir;
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 4});
    const ToolPaths tools = test::real_tools();
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    {
        ChildSlot slot;
        slot.cancel();
        EXPECT_THROW(estimate_output_size(clip.string(), info, {}, tools, slot), JobCancelled);
    }
    const auto longer = test::make_clip(dir / "longer.mp4", {.seconds = 20, .width = 1280, .height = 720});
    const MediaInfo longer_info = probe_media(tools.ffprobe, longer.string());
    for (const bool smooth : {false, true}) {
        ConversionOptions options;
        options.smooth = smooth;
        options.gpu = false;
        ChildSlot slot;
        // Two pieces of 500 pictures at 720p run for many seconds unless they are stopped.
        auto trial = std::async(std::launch::async, [&] {
            return estimate_output_size(longer.string(), longer_info, options, tools, slot, {2, 500, 500});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        slot.cancel();
        EXPECT_THROW(trial.get(), JobCancelled) << "smooth " << smooth;
    }
}

TEST(SizeEstimate, NothingToEstimateWithoutALengthOrAPicture) {
    ChildSlot slot;
    MediaInfo no_length;
    no_length.has_video = true;
    EXPECT_FALSE(estimate_output_size("x.mp4", no_length, {}, test::real_tools(), slot));
    MediaInfo sound_only;
    sound_only.duration = 10;
    EXPECT_FALSE(estimate_output_size("x.mp4", sound_only, {}, test::real_tools(), slot));
}

// The window's estimator: a newer request makes the one still running give up, and its
// stop ends the running one and any later request at once.
TEST(SizeEstimator, ANewerRequestOrTheStopEndsTheRunningTrial) {
    test::TempDir dir;
    test::TempDir tool_dir;
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 4});
    ToolPaths tools = test::real_tools();
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    tools.ffmpeg = test::install_standin("ffmpeg", tool_dir.path(), "hang=1\n").string();
    SizeEstimator estimator(tools);

    auto first = std::async(std::launch::async, [&] { return estimator.estimate(clip.string(), info, {}); });
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the trial hangs";
    auto second = std::async(std::launch::async, [&] { return estimator.estimate(clip.string(), info, {}); });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(first.get()) << "given up for the newer request";
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    estimator.stop();
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(estimator.estimate(clip.string(), info, {})) << "nothing starts after the stop";
}

}  // namespace
}  // namespace ovri
