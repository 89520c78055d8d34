// Whether a finished output is whole, and whether one can fit: the judgement as tables,
// ffprobe readings of real files, and a real full disk at the end of an encode.
#include "engine/output_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/platform/process.h"
#include "tests/support/small_disk.h"
#include "util/text_utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// ---------- judging a reading ----------

TEST(OutputJudgement, TableOfReadings) {
    // Fields in order: opened, probe_error, video_streams, video_seconds. Rows that share this
    // flawless reading differ only in the expected length or the error text, so their verdict must
    // come from those.
    const OutputReading whole{true, "", 1, 2.0};
    // An empty `note` means the output passes. The rows also fix an order of precedence: a write
    // failure found in `error_tail` wins over anything the reading says, even over an unreadable
    // file. A length is judged only against a known expectation, so 0 and NaN switch that test
    // off. For 100 s the tolerance is 2 s: 98.1 is 1.9 s short and passes, 97.0 is 3 s short and
    // fails.
    const struct {
        const char* what;
        OutputReading reading;
        double expected;
        std::string error_tail;
        std::optional<std::string> note;
    } table[] = {
        {"whole", whole, 2.0, "", std::nullopt},
        {"length unknown", whole, 0.0, "", std::nullopt},
        {"a little short", {true, "", 1, 1.55}, 2.0, "", std::nullopt},  // 0.45 s short, tolerance 0.5 s
        {"too short", {true, "", 1, 1.4}, 2.0, "", "The converted file is incomplete (1.4 s of 2.0 s)"},
        {"long source, 2 %", {true, "", 1, 98.1}, 100.0, "", std::nullopt},
        {"long source, 3 % short", {true, "", 1, 97.0}, 100.0, "", "The converted file is incomplete (97.0 s of 100.0 s)"},
        {"longer than asked", {true, "", 1, 9.0}, 2.0, "", std::nullopt},
        {"no readable length", {true, "", 1, 0.0}, 2.0, "", "The converted file is incomplete (0.0 s of 2.0 s)"},
        {"unreadable", {false, "moov atom not found", 0, 0}, 2.0, "", "The converted file cannot be read (moov atom not found)"},
        {"unreadable, no reason", {false, "", 0, 0}, 0.0, "", "The converted file cannot be read"},
        {"audio only", {true, "", 0, 2.0}, 2.0, "", "The converted file has no video"},
        {"two videos", {true, "", 2, 2.0}, 2.0, "", "The converted file has 2 video streams"},
        {"disk full beats a whole reading", whole, 2.0,
         "Error writing trailer of /m/.o.part.mp4: No space left on device\n", "Not enough disk space in /m"},
        {"disk full beats an unreadable file", {false, "moov atom not found", 0, 0}, 2.0,
         "av_interleaved_write_frame(): No space left on device\n", "Not enough disk space in /m"},
        {"quota", whole, 2.0, "Error closing file /m/x.mp4: Disk quota exceeded", "Not enough disk space in /m"},
        {"too large for the drive", whole, 2.0, "av_interleaved_write_frame(): File too large\n",
         "File too large for the drive of /m"},
        {"other write failure", whole, 2.0, "Error closing file /m/x.mp4: Input/output error\n",
         "Could not write to /m (Input/output error)"},
        {"decoding noise is no write failure", whole, 2.0,
         "[h264 @ 0x55] error while decoding MB 3 4, bytestream -5\nError while decoding stream #0:0: Invalid data "
         "found when processing input\n",
         std::nullopt},
        {"not a number asked", whole, std::nan(""), "", std::nullopt},
    };
    for (const auto& row : table) {
        // The folder in a write-failure note comes from the last argument, not from the error
        // text: the `av_interleaved_write_frame()` rows contain no path, yet their notes name /m.
        EXPECT_EQ(judge_output(row.reading, row.expected, row.error_tail, "/m"), row.note) << row.what;
    }
}

TEST(OutputJudgement, ToleranceIsHalfASecondOrTwoPercent) {
    // Pairs of expected length and tolerance. The larger of the two limits applies, and they meet
    // at 25 s, where 2 % is exactly 0.5 s; from there the tolerance grows, to 12 s for 600 s.
    const std::pair<double, double> table[] = {{0.2, 0.5}, {2, 0.5}, {25, 0.5}, {50, 1.0}, {600, 12.0}};
    for (const auto& [expected, tolerance] : table) EXPECT_DOUBLE_EQ(duration_tolerance(expected), tolerance) << expected;
}

// A header's length is called wrong only when the run read plainly less than it claims.
TEST(OutputJudgement, HeaderLengthNote) {
    // Arguments are the claimed length, then the length really read. The note starts with a space
    // and is empty when there is nothing to tell, so it can be appended to another sentence
    // without a test.
    EXPECT_EQ(header_length_note(36000, 4), " (4.0 s long; its header claimed 36000.0 s)");
    EXPECT_EQ(header_length_note(600, 2.02), " (2.0 s long; its header claimed 600.0 s)");
    // 0.3 s short, against a tolerance of 0.5 s for a 4 s claim.
    EXPECT_EQ(header_length_note(4.0, 3.7), "") << "within the tolerance";
    EXPECT_EQ(header_length_note(4.0, 6.0), "") << "longer than claimed is no lie worth telling";
    EXPECT_EQ(header_length_note(0, 4.0), "") << "no claim";
}

TEST(OutputJudgement, ShownFolder) {
    // The folder is worked out from the text alone, as none of these paths has to exist. A bare
    // file name gives the current folder, and a file in the root keeps the slash instead of giving
    // an empty text.
    const std::pair<std::string, std::string> table[] = {
        {"/media/usb/.clip.1234abcd.part.mp4", "/media/usb"},
        {"/media/my videos/x.mp4", "/media/my videos"},
        {"x.mp4", "."},
        {"/x.mp4", "/"},
        {"/v/\xe5\x8b\x95\xe7\x94\xbb/x.mp4", "/v/\xe5\x8b\x95\xe7\x94\xbb"},  // UTF-8 stays
    };
    for (const auto& [path, folder] : table) EXPECT_EQ(shown_folder(path), folder) << path;
    // A folder name that is not UTF-8 still gives a displayable text.
    const std::string shown = shown_folder("/v/\xff\xfe/x.mp4");
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. Only validity is checked, so the way such
    // bytes are replaced may change without breaking this test.
    EXPECT_TRUE(utf8_is_valid(shown)) << shown;
}

// ---------- the estimate before a run ----------

TEST(SpaceEstimate, SecondsFromDurationOrFrames) {
    // A zero, negative or NaN duration counts as unknown and falls back to frames / fps: 600 / 30
    // = 20 s. If the frame count or the rate is unusable too, the result is 0, meaning unknown.
    // NaN equals nothing, so a NaN leaking into a result would fail the comparison.
    const struct {
        double duration;
        long long frames;
        double fps;
        double want;
    } table[] = {
        {2.0, 0, 0, 2.0},   {2.0, 600, 30, 2.0},  // a known duration wins
        {0, 600, 30, 20.0}, {-1, 600, 30, 20.0}, {std::nan(""), 120, 60, 2.0},
        {0, 0, 30, 0},      {0, 600, 0, 0},       {0, 600, -30, 0}, {0, 600, std::nan(""), 0},
    };
    for (const auto& r : table) EXPECT_DOUBLE_EQ(expected_seconds(r.duration, r.frames, r.fps), r.want) << r.frames;
}

TEST(SpaceEstimate, BytesForBitrateAndSeconds) {
    const double inf = std::numeric_limits<double>::infinity();
    // The second row by the same formula: (10,000,000 + 320,000) / 8 = 1,290,000 bytes for one
    // second, 1,354,500 with the 5 %, then the fixed 1 MiB. A bitrate or length that is zero,
    // negative or not finite gives no estimate rather than a zero one.
    const struct {
        double mbit, seconds;
        std::optional<double> want;
    } table[] = {
        // (15 Mbit/s + 320 kbit/s) / 8 * 60 s = 114.9 MB, + 5 % + 1 MiB
        {15, 60, 120645000 + 1048576},
        {10, 1, 1354500 + 1048576},
        {20, 0.5, 1333500 + 1048576},
        {15, 0, std::nullopt},
        {15, -2, std::nullopt},
        {15, inf, std::nullopt},
        {15, std::nan(""), std::nullopt},
        {0, 10, std::nullopt},
        {std::nan(""), 10, std::nullopt},
    };
    for (const auto& r : table) {
        const auto got = output_bytes_estimate(r.mbit, r.seconds);
        // Stops at the first disagreement, because the comparison below dereferences `r.want` once
        // `got` is known to hold a value.
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.mbit << " " << r.seconds;
        if (got) {
            // The estimate is a whole number of bytes while the table holds doubles, so one byte
            // of rounding is allowed.
            EXPECT_NEAR(static_cast<double>(*got), *r.want, 1.0) << r.mbit << " " << r.seconds;
        }
    }
    // Finite, so not refused like infinity, but far beyond 64 bits. Converting such a double to an
    // integer is undefined in C++, so the estimate has to saturate before the conversion.
    EXPECT_EQ(output_bytes_estimate(20, 1e300), std::numeric_limits<std::uint64_t>::max());
}

TEST(SpaceEstimate, NoteWhenItCannotFit) {
    // An exact fit passes, and an unknown need or unknown free space raises no objection. In the
    // text the need is rounded up and the free space down, so a shortage of one byte reads 5.1 MB
    // against 5.0 MB and not as two equal figures. MB means 1,000,000 bytes, and the decimal is
    // dropped from 10 MB on, which is why 9,990,000 rounds up to a plain 10.
    const struct {
        std::optional<std::uint64_t> needed, free_bytes;
        std::optional<std::string> note;
    } table[] = {
        {5'000'000, 6'000'000, std::nullopt},
        {5'000'000, 5'000'000, std::nullopt},
        {std::nullopt, 10, std::nullopt},
        {10, std::nullopt, std::nullopt},
        {3'840'001, 614'400, "Not enough disk space in /m: about 3.9 MB needed, 0.6 MB free"},
        {5'000'001, 5'000'000, "Not enough disk space in /m: about 5.1 MB needed, 5.0 MB free"},
        {120'645'000, 20'999'999, "Not enough disk space in /m: about 121 MB needed, 20 MB free"},
        {9'990'000, 9'000'000, "Not enough disk space in /m: about 10 MB needed, 9.0 MB free"},
        {1, 0, "Not enough disk space in /m: about 0.1 MB needed, 0.0 MB free"},
    };
    for (const auto& r : table) EXPECT_EQ(space_note("/m", r.needed, r.free_bytes), r.note);
}

// ---------- real files ----------

class OutputCheckFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so both members are set up afresh
    // every time.
    test::TempDir dir;
    std::string ffprobe = test::real_ffprobe();
};

TEST_F(OutputCheckFiles, AWholeClipPasses) {
    const auto clip = test::make_clip(dir / "whole.mp4", {.seconds = 2.0});
    const auto reading = read_output(ffprobe, clip.string());
    EXPECT_TRUE(reading.opened) << reading.probe_error;
    EXPECT_EQ(reading.video_streams, 1);
    // Ten times tighter than the 0.5 s that the judgement forgives, so a drift in the reading
    // shows here first.
    EXPECT_NEAR(reading.video_seconds, 2.0, 0.05);
    EXPECT_EQ(check_output(ffprobe, clip.string(), 2.0, ""), std::nullopt);
    // With no expected length, only readability and the stream count are left to judge.
    EXPECT_EQ(check_output(ffprobe, clip.string(), 0.0, ""), std::nullopt);
}

TEST_F(OutputCheckFiles, FaultsOfRealFiles) {
    const auto whole = test::make_clip(dir / "whole.mp4", {.seconds = 2.0});
    const std::string bytes = test::read_text(whole);

    // The same file without its end (the index of a file written without +faststart is there).
    std::ofstream(dir / "cut.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // Present but without content, unlike missing.mp4 below, which is not created at all. The
    // stream is a temporary, closed at the end of the statement, so the file is finished before it
    // is probed.
    std::ofstream(dir / "empty.mp4", std::ios::binary) << "";
    const auto audio = test::make_clip(dir / "audio.mp4", {.seconds = 2.0, .video = false});
    const auto short_clip = test::make_clip(dir / "short.mp4", {.seconds = 1.0});
    // Audio twice as long as the video: the file lasts 2 s, its video 1 s.
    const auto av = dir / "av.mp4";
    {
        // Without `-shortest` ffmpeg runs on to the end of the longer input. The container
        // therefore claims 2 s, and only the length of the video stream itself reveals the missing
        // second.
        auto child = start_child({{test::real_ffmpeg(), "-y", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=160x120:rate=30:duration=1", "-f", "lavfi", "-i",
                                   "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                   "-c:a", "aac", av.string()},
                                  StdoutMode::Discard, StderrMode::Discard});
        // Waits for the file to be complete, and stops the test if ffmpeg failed; otherwise the
        // row below would report an unreadable file for the wrong reason.
        ASSERT_EQ(child->wait(), 0);
    }

    const std::string folder = dir.path().string();
    // Only the beginning of each note is compared, since the reason in brackets can be ffprobe's
    // own wording.
    const struct {
        fs::path file;
        double expected;
        std::string note_start;
    } table[] = {
        {dir / "cut.mp4", 2.0, "The converted file cannot be read ("},
        {dir / "empty.mp4", 2.0, "The converted file cannot be read ("},
        {dir / "missing.mp4", 2.0, "The converted file cannot be read (No such file or directory)"},
        {audio, 2.0, "The converted file has no video"},
        {short_clip, 2.0, "The converted file is incomplete (1.0 s of 2.0 s)"},
        {av, 2.0, "The converted file is incomplete (1.0 s of 2.0 s)"},
    };
    for (const auto& r : table) {
        // An empty error text leaves the verdict to the file alone.
        const auto note = check_output(ffprobe, r.file.string(), r.expected, "");
        ASSERT_TRUE(note.has_value()) << r.file;
        // Searching backwards from position 0 can match only at position 0, so this is a
        // starts-with test.
        EXPECT_EQ(note->rfind(r.note_start, 0), 0u) << *note;
        // ffprobe puts the file's path in front of its error messages, so the path has to be
        // removed before the reason is quoted.
        EXPECT_EQ(note->find(folder), std::string::npos) << "no paths in the note: " << *note;
    }
    // A file that is whole still fails when ffmpeg reported a failed write.
    EXPECT_EQ(check_output(ffprobe, whole.string(), 2.0, "Error closing file x: No space left on device\n"),
              "Not enough disk space in " + folder);
}

TEST_F(OutputCheckFiles, AProbeThatCannotStartIsAFailedCheck) {
    const auto clip = test::make_clip(dir / "whole.mp4");
    // The clip itself is sound, so the failure can come only from the missing program. The note
    // gives the program's file name without its folder.
    const auto note = check_output((dir / "no-ffprobe").string(), clip.string(), 1.0, "");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->rfind("The converted file cannot be read (Cannot start no-ffprobe", 0), 0u) << *note;
}

// ---------- a real full disk ----------

TEST(FullDisk, FfmpegExitsZeroAfterAFailedTrailerButTheCheckFailsIt) {
    test::SmallDisk disk("600k");
    // A small disk cannot be mounted everywhere, so its absence skips the test instead of failing
    // it.
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();

    // 2 s of 640x480 take about 660 KB: the data fits, the index at the end does not.
    const fs::path out = disk / ".clip_ovri_60fps.0badf00d.part.mp4";
    ChildSpec launch;
    // `+faststart` makes ffmpeg rewrite the file at the end to move the index to the front.
    // `-progress pipe:1` sends progress to standard output, which is why that is read line by line
    // below.
    launch.argv = {test::real_ffmpeg(), "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=2",
                 "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "320k", "-ar", "48000", "-ac", "2",
                 "-movflags", "+faststart", "-progress", "pipe:1", "-nostats", out.string()};
    launch.out = StdoutMode::Lines;
    launch.err = StderrMode::Tail;
    auto child = start_child(launch);
    std::string line;
    // The lines are thrown away, but they must be read: a full pipe would block ffmpeg, and the
    // wait below would not return.
    while (child->read_line(line)) {
    }
    const int code = child->wait();
    // Taken after the exit, because the trailer errors are among the last things ffmpeg writes.
    const std::string tail = child->stderr_tail();

    EXPECT_EQ(code, 0) << "ffmpeg 5.1 exits 0 here; the disk filled before the trailer?\n" << tail;
    EXPECT_NE(tail.find("No space left on device"), std::string::npos) << tail;
    // A leftover file is there after the failure, so neither its existence nor the exit code
    // proves success.
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(check_output(test::real_ffprobe(), out.string(), 2.0, tail),
              "Not enough disk space in " + disk.path().string());
    // Without the error output the file itself still fails: it has no index.
    const auto note = check_output(test::real_ffprobe(), out.string(), 2.0, "");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, "The converted file cannot be read (moov atom not found)");
}

TEST(FullDisk, TheFreeSpaceCheckRefusesWhatCannotFit) {
    test::SmallDisk disk("600k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // The output is not created here; the check needs only the folder it would go to.
    const std::string out = (disk / "clip_ovri_60fps.mp4").string();
    const std::string folder = disk.path().string();

    // 2 s at 10 Mbit/s: 2.71 MB + 1 MiB, on 0.6 MB.
    EXPECT_EQ(check_free_space(out, RateControl::average(10), 2.0), "Not enough disk space in " + folder + ": about 3.8 MB needed, 0.6 MB free");
    // A raw stream without a duration: 60 frames at 30 fps are the same 2 s.
    EXPECT_EQ(check_free_space(out, RateControl::average(10), 0, 60, 30), check_free_space(out, RateControl::average(10), 2.0));
    // Nothing to estimate from: no refusal.
    EXPECT_EQ(check_free_space(out, RateControl::average(10), 0), std::nullopt);
    // Frames without a rate give 0 seconds, hence no estimate and no objection.
    EXPECT_EQ(check_free_space(out, RateControl::average(10), 0, 60, 0), std::nullopt);
    // A constant quality has no size beforehand: the encode itself tells a full disk.
    EXPECT_EQ(check_free_space(out, RateControl::constant(5), 2.0), std::nullopt);
}

TEST(FreeSpace, AnOrdinaryFolderTakesASmallOutput) {
    test::TempDir dir;
    // Needs about 1.2 MB free: 0.1 s makes 135,450 bytes with the 5 %, plus 1 MiB.
    EXPECT_EQ(check_free_space((dir / "x.mp4").string(), RateControl::average(10), 0.1), std::nullopt);
    EXPECT_TRUE(free_bytes_in(dir.path().string()).has_value());
    // A folder that cannot be queried gives no value, not 0. A 0 would read as a full disk and
    // refuse the output, while an unknown amount lets it through.
    EXPECT_EQ(free_bytes_in((dir / "missing" / "deeper").string()), std::nullopt);
}

}  // namespace
