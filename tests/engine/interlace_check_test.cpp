// Sources that do not say how they are scanned: their pictures tell interlaced from
// progressive, and an interlaced one is converted into whole pictures.
#include "engine/interlace_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/media_info.h"
#include "engine/picture_steps.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ovri {
namespace {

TEST(InterlaceCheck, ReadsTheDetectorsLastMultiFrameReport) {
    const std::string output =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
        "[Parsed_idet_0 @ 0x55] Repeated Fields: Neither:    74 Top:     1 Bottom:     0\n"
        "[Parsed_idet_0 @ 0x55] Single frame detection: TFF:    39 BFF:     3 Progressive:     8 Undetermined:     0\n"
        "[Parsed_idet_0 @ 0x55] Multi frame detection: TFF:    42 BFF:     1 Progressive:     8 Undetermined:     4\n";
    const auto counts = field_counts_from(output);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->top_first, 42);
    EXPECT_EQ(counts->bottom_first, 1);
    EXPECT_EQ(counts->progressive, 8);
    EXPECT_EQ(counts->undetermined, 4);
    // Output without a report gives an empty optional instead of four zeros, so a run that failed
    // can be told from one that counted nothing. counted_frames below depends on this.
    EXPECT_FALSE(field_counts_from("Conversion failed!\n"));
    EXPECT_FALSE(field_counts_from(""));
}

TEST(InterlaceCheck, OnlyOneClearlyLeadingFieldOrderCountsAsInterlaced) {
    struct Case {
        FieldCounts counts;
        std::string parity;
    };
    // The four numbers are top first, bottom first, progressive and undetermined. The rows sit
    // right on the limits: 90 against 30 is exactly three times and counts, 89 against 30 does
    // not; 20 leading frames are enough, 19 are not. Undetermined frames do not weigh against the
    // leader, since 20 beside 100 undetermined still gives "tff".
    const Case cases[] = {
        {{120, 0, 0, 0}, "tff"},
        {{0, 120, 0, 0}, "bff"},
        {{90, 0, 30, 0}, "tff"},   // still parts of an interlaced picture look progressive
        {{89, 0, 30, 1}, ""},      // not three times as often
        {{40, 23, 12, 0}, ""},     // fast synthetic detail: both orders mixed, so progressive
        {{50, 24, 0, 1}, ""},      // heavy noise on a small progressive picture
        {{0, 0, 120, 0}, ""},
        {{0, 0, 0, 120}, ""},      // a still picture says nothing
        {{19, 0, 0, 101}, ""},     // too few frames to judge
        {{20, 0, 0, 100}, "tff"},
        {{0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        const auto& n = c.counts;
        EXPECT_EQ(interlaced_parity(n), c.parity)
            << n.top_first << " " << n.bottom_first << " " << n.progressive << " " << n.undetermined;
    }
}

TEST(InterlaceCheck, LooksFromAThirdOfTheWayInWhenTheLengthAllows) {
    struct Case {
        double duration;
        std::string seek;  // "" for none
    };
    // A third of 9 is 3 and of 60 is 20, but 7 gives 1.000 and not 2.333: in the rows that seek,
    // at least six seconds remain after the seek point (9 - 3, 60 - 20, 7 - 1). A length of 2, or
    // 0, starts at the beginning with no -ss at all.
    const Case cases[] = {{0, ""}, {2, ""}, {9, "3.000"}, {60, "20.000"}, {7, "1.000"}};
    for (const auto& c : cases) {
        // The command is a list of arguments, not a shell line, so the apostrophe and the double
        // quotes in the name must arrive unescaped in the one element after -i.
        const auto cmd = interlace_check_command("ffmpeg", "it's \"a\" clip.mp4", c.duration);
        const auto ss = std::find(cmd.begin(), cmd.end(), "-ss");
        if (c.seek.empty()) {
            EXPECT_EQ(ss, cmd.end()) << c.duration;
        } else {
            // This has to be an ASSERT: the next line reads the element after ss, which would be
            // undefined behaviour if -ss were not found.
            ASSERT_NE(ss, cmd.end()) << c.duration;
            EXPECT_EQ(*(ss + 1), c.seek);
        }
        const auto input = std::find(cmd.begin(), cmd.end(), "-i");
        ASSERT_NE(input, cmd.end());
        EXPECT_EQ(*(input + 1), "it's \"a\" clip.mp4");
    }
}

TEST(InterlaceCheck, OnlyAnUnstatedFieldOrderIsLeftToThePictures) {
    struct Case {
        json fields;
        bool unstated;
    };
    // A stream with no field_order key must be treated like one that says "unknown". Any of the
    // three stated values, progressive or interlaced, turns the look at the pictures off.
    const Case cases[] = {
        {json::object(), true},
        {{{"field_order", "unknown"}}, true},
        {{{"field_order", "progressive"}}, false},
        {{{"field_order", "tt"}}, false},
        {{{"field_order", "bb"}}, false},
    };
    for (const auto& c : cases) {
        json stream = {{"codec_type", "video"}, {"width", 720}, {"height", 576}, {"r_frame_rate", "25/1"},
                       {"avg_frame_rate", "25/1"}};
        // Merging the case into the stream leaves it without the key for the empty object, which
        // is what the first row tests.
        stream.update(c.fields);
        const json doc = {{"format", {{"duration", "4.0"}}}, {"streams", {stream}}};
        const MediaInfo info = media_info_from(doc.dump(), 1000);
        EXPECT_EQ(info.scan_unstated, c.unstated) << c.fields.dump();
        // The field rate is twice the 25 frames per second in every row, whether or not the scan
        // is stated, so 50 is expected for the progressive stream too.
        EXPECT_DOUBLE_EQ(info.field_rate, 50) << c.fields.dump();
    }
}

// What the detector counts over a whole file.
FieldCounts counted_frames(const fs::path& file) {
    // The null muxer throws the pictures away, as the detector's report in the log is what is
    // wanted. idet writes that report at ffmpeg's info level, so a "-v error" here, as make_clip
    // has, would leave nothing to parse. The capital V passes over attached cover pictures.
    const auto run = test::run_tool({test::real_ffmpeg(), "-hide_banner", "-nostdin", "-i", file.string(), "-map",
                                     "0:V:0", "-vf", "idet", "-an", "-f", "null", "-"});
    const auto counts = field_counts_from(run.output);
    if (!run.ok || !counts) {
        // ADD_FAILURE is used because an ASSERT cannot stand in a function that returns a value.
        // The zeros returned next also fail the caller's checks: 0 is not more than 40, and 0 is
        // not less than 0 / 5.
        ADD_FAILURE() << run.output;
        return {};
    }
    return *counts;
}

struct Clip {
    const char* name;
    const char* size;
    const char* filters;  // how its pictures are made from a moving test picture
    // The interlace filter weaves two pictures into one frame, so a woven clip made at 50 comes
    // out at 25 frames per second, the same as the progressive clips.
    int rate;             // of the test picture: fields for a woven clip
    // The lengths matter to the look: by the table above, the 9 second clip is sought to 3.000
    // while the 2 second one is read from its start, so both ways are run on real files.
    int seconds;
    const char* codec;    // one that leaves the field order unstated unless asked
    std::string parity;   // what its pictures show: "tff", "bff" or "" for progressive
};

// MPEG-4 Part 2 and Motion JPEG leave ffprobe's field order "unknown", as many remuxed
// captures do; the woven ones are interlaced all the same.
const Clip CLIPS[] = {
    {"woven_top_first.mp4", "640x480", "interlace=scan=tff", 50, 2, "mpeg4", "tff"},
    {"woven_bottom_first.avi", "320x240", "interlace=scan=bff", 50, 9, "mjpeg", "bff"},
    {"progressive.mp4", "640x480", "null", 25, 3, "mpeg4", ""},
    {"noisy_progressive.mp4", "320x240", "noise=alls=12:allf=t", 25, 3, "mpeg4", ""},
};

fs::path make_clip(const fs::path& dir, const Clip& clip) {
    const fs::path path = dir / clip.name;
    // The pixel format follows the codec: Motion JPEG gets the full-range yuvj420p, MPEG-4 the
    // usual yuv420p. The weaving or noise filter runs on the generated picture before it is
    // encoded.
    const auto run = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                     std::string("testsrc2=s=") + clip.size + ":r=" + std::to_string(clip.rate), "-t",
                                     std::to_string(clip.seconds), "-vf", clip.filters, "-c:v", clip.codec, "-q:v", "3",
                                     "-pix_fmt", std::string(clip.codec) == "mjpeg" ? "yuvj420p" : "yuv420p",
                                     path.string()});
    // A throw ends the calling test with ffmpeg's own error text; going on would probe a clip that
    // was not made.
    if (!run.ok) throw std::runtime_error(run.output);
    return path;
}

class UnstatedScan : public ::testing::TestWithParam<Clip> {};

TEST_P(UnstatedScan, ThePicturesTellAndAnInterlacedOneComesOutWhole) {
    const Clip& clip = GetParam();
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path src = make_clip(dir.path(), clip);
    const ToolPaths tools = test::real_tools();
    const MediaInfo probed = probe_media(tools.ffprobe, src.string());
    // If the fixture stated its scan, with_scan_checked would hand the probe back without a look,
    // and the checks below would say nothing about the pictures.
    ASSERT_TRUE(probed.scan_unstated) << "the fixture leaves its field order unstated";
    ASSERT_FALSE(probed.interlaced);

    ChildSlot slot;
    const MediaInfo info = with_scan_checked(tools.ffmpeg, src.string(), probed, slot);
    EXPECT_EQ(info.field_parity, clip.parity);
    EXPECT_EQ(info.interlaced, !clip.parity.empty());
    // A woven clip holds 25 frames per second, but each is two moments in time, so the checked
    // info counts 50 whole pictures. A progressive clip stays at 25.
    EXPECT_DOUBLE_EQ(info.fps, clip.parity.empty() ? 25 : 50);
    EXPECT_EQ(deinterlace_filter(info).empty(), clip.parity.empty());
    // The progressive clips are done here; the conversion below only proves something about
    // pictures that were interlaced to begin with.
    if (clip.parity.empty()) return;

    const FieldCounts before = counted_frames(src);
    // The 2 second woven clip has about 50 frames, so more than 40 means that nearly all of them
    // read as interlaced before the conversion. Without this a low count afterwards would prove
    // nothing.
    ASSERT_GT(before.top_first + before.bottom_first, 40) << "the fixture is interlaced";
    ConversionOptions options;
    options.smooth = false;
    const JobOutcome outcome = test::convert_once(src, options);
    ASSERT_EQ(outcome.end, JobEnd::done) << outcome.note;
    const FieldCounts after = counted_frames(outcome.output);
    const int combed = after.top_first + after.bottom_first;
    // A few frames may still be misread, so fewer than a fifth is asked for: of 120 frames, 23
    // combed ones pass and 24 do not.
    EXPECT_LT(combed, (combed + after.progressive + after.undetermined) / 5)
        << combed << " interlaced, " << after.progressive << " progressive";
}

INSTANTIATE_TEST_SUITE_P(Clips, UnstatedScan, ::testing::ValuesIn(CLIPS), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest allows letters, digits and underscores in these names, so the part from the dot
    // on is cut: "woven_top_first.mp4" becomes "woven_top_first". The stems must stay distinct, or
    // two instances would share a name.
    return name.substr(0, name.find('.'));
});

// A stream that says it is progressive starts at once: nothing looks at its pictures.
TEST(InterlaceCheck, AStatedScanIsTakenAsItIs) {
    test::TempDir dir;
    const fs::path src = dir.path() / "stated.mp4";
    // The pictures are woven, yet libx264 is not told so and the stream does not come out as
    // unstated. A look would find interlacing here, so the final interlaced == false shows that
    // the stated scan won.
    const auto made = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=s=320x240:r=50", "-t", "1", "-vf", "interlace=scan=tff", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", src.string()});
    ASSERT_TRUE(made.ok) << made.output;
    const ToolPaths tools = test::real_tools();
    const MediaInfo probed = probe_media(tools.ffprobe, src.string());
    ASSERT_FALSE(probed.scan_unstated);

    ChildSlot slot;
    int started = 0;
    // The slot reports the children started in it, so a count of zero shows that no detector run
    // took place, which the returned info alone could not show.
    slot.set_start_listener([&](const std::vector<std::string>&) { ++started; });
    const MediaInfo info = with_scan_checked(tools.ffmpeg, src.string(), probed, slot);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(info.interlaced);
}

}  // namespace
}  // namespace ovri

namespace ovri {
namespace {

// The look runs in the job's slot: a cancel stops it like any other of the job's runs.
TEST(InterlaceCheck, ACancelStopsTheLook) {
    test::TempDir dir;
    const fs::path src = dir / "woven.avi";
    const auto made = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=s=320x240:r=50", "-t", "1", "-vf", "interlace", "-c:v", "mjpeg",
                                      "-pix_fmt", "yuvj420p", src.string()});
    ASSERT_TRUE(made.ok) << made.output;
    const ToolPaths tools = test::real_tools();
    const MediaInfo probed = probe_media(tools.ffprobe, src.string());
    // With a stated scan no look would be started, and there would be nothing for the cancel to
    // stop.
    ASSERT_TRUE(probed.scan_unstated);
    ChildSlot slot;
    // The cancel comes before the look, so the slot has to remember it. The call must then throw
    // and not return the probe unchanged, which would let a cancelled job go on.
    slot.cancel();
    EXPECT_THROW(with_scan_checked(tools.ffmpeg, src.string(), probed, slot), JobCancelled);
}

}  // namespace
}  // namespace ovri
