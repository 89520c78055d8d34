// One ffprobe query per source: the parser on tricky answers, and real files.
#include "engine/media_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/api.h"
#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "tests/support/event_recorder.h"
#include "engine/media_probe.h"
#include "util/text_utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// Sizes in the summary line are counted in this unit although it prints "MB", so 2 * MiB has to
// come out as "2.0 MB".
constexpr std::uintmax_t MiB = 1048576;

// The rate is about 29.97: info.fps must keep the exact quotient, while the summary rounds it to
// "30 fps".
const char* const VIDEO = R"({"codec_type":"video","width":1920,"height":1080,"pix_fmt":"yuv420p",
    "color_range":"tv","color_space":"bt709","color_transfer":"bt709","color_primaries":"bt709",
    "r_frame_rate":"30000/1001","disposition":{"attached_pic":0}})";
// The "0/0" rate on a sound stream must not reach info.fps; rows with sound alone expect the
// fallback of 30.
const char* const AUDIO = R"({"codec_type":"audio","r_frame_rate":"0/0","disposition":{"attached_pic":0}})";
// Cover art has codec_type "video" like a real picture stream, and attached_pic is what sets it
// apart. Its size, pixel format, range and rate all differ from VIDEO, so a field read from the
// wrong stream shows up at once.
const char* const COVER = R"({"codec_type":"video","width":600,"height":600,"pix_fmt":"yuvj420p",
    "color_range":"pc","r_frame_rate":"90000/1","disposition":{"attached_pic":1}})";

// Both arguments are pasted in as raw JSON: several streams must already be joined by commas, ""
// gives an empty list, and format has to be a whole object. The default duration is quoted because
// ffprobe writes it as text.
std::string answer(const std::string& streams, const std::string& format = R"({"duration":"12.500000"})") {
    return R"({"programs":[],"streams":[)" + streams + R"(],"format":)" + format + "}";
}

// Each row feeds one answer to the parser and checks the fields together, since one bad value must
// not spoil the others. With "width":"640" the width is 0 and the summary empty, yet the height
// stays 480 and the rate 25.
TEST(MediaInfoFrom, TrickyAnswers) {
    struct Row {
        const char* what;
        std::string json;
        // The rows are filled by position, so the order of these three matters. An answer with
        // only a format object is readable, while "{}" or a streams value that is no list is not.
        // A cover picture alone leaves video false.
        bool readable, video, audio;
        // These follow the first video stream that is not cover art, unlike the summary: with the
        // cover in front they are 1920 and 1080 while the text says 600×600.
        int width, height;
        // The rate falls back to 30 when there is no video, no rate or "0/0", but "0/1" is a valid
        // rate of 0. The duration may be text or a number; missing, "N/A" and negative values
        // become 0.
        double fps, duration;
        // Empty as soon as the first video stream lacks a usable width, height or rate.
        std::string summary;
    };
    const std::string s = std::string(VIDEO) + "," + AUDIO;
    const Row rows[] = {
        {"video and audio", answer(s), true, true, true, 1920, 1080, 30000.0 / 1001, 12.5,
         "1920\u00d71080 \u00b7 30 fps \u00b7 2.0 MB"},
        {"audio before video", answer(std::string(AUDIO) + "," + VIDEO), true, true, true, 1920, 1080, 30000.0 / 1001,
         12.5, "1920\u00d71080 \u00b7 30 fps \u00b7 2.0 MB"},
        {"no streams", answer(""), true, false, false, 0, 0, 30.0, 12.5, ""},
        {"audio only", answer(AUDIO), true, false, true, 0, 0, 30.0, 12.5, ""},
        // The summary has always described the first video stream, cover art too.
        {"cover art only", answer(std::string(AUDIO) + "," + COVER), true, false, true, 0, 0, 30.0, 12.5,
         "600\u00d7600 \u00b7 90000 fps \u00b7 2.0 MB"},
        {"cover art before the video", answer(std::string(COVER) + "," + VIDEO), true, true, false, 1920, 1080,
         30000.0 / 1001, 12.5, "600\u00d7600 \u00b7 90000 fps \u00b7 2.0 MB"},
        {"rate 0/0", answer(R"({"codec_type":"video","width":640,"height":480,"r_frame_rate":"0/0"})"), true, true,
         false, 640, 480, 30.0, 12.5, ""},
        {"rate 0/1", answer(R"({"codec_type":"video","width":640,"height":480,"r_frame_rate":"0/1"})"), true, true,
         false, 640, 480, 0.0, 12.5, "640\u00d7480 \u00b7 0 fps \u00b7 2.0 MB"},
        {"no rate, no size", answer(R"({"codec_type":"video"})"), true, true, false, 0, 0, 30.0, 12.5, ""},
        {"size as text", answer(R"({"codec_type":"video","width":"640","height":480,"r_frame_rate":"25/1"})"), true,
         true, false, 0, 480, 25.0, 12.5, ""},
        {"missing duration", answer(VIDEO, "{}"), true, true, false, 1920, 1080, 30000.0 / 1001, 0.0,
         "1920\u00d71080 \u00b7 30 fps \u00b7 2.0 MB"},
        {"duration N/A", answer(VIDEO, R"({"duration":"N/A"})"), true, true, false, 1920, 1080, 30000.0 / 1001, 0.0,
         "1920\u00d71080 \u00b7 30 fps \u00b7 2.0 MB"},
        {"negative duration", answer(AUDIO, R"({"duration":"-3.0"})"), true, false, true, 0, 0, 30.0, 0.0, ""},
        {"duration as a number", answer(AUDIO, R"({"duration":4.25})"), true, false, true, 0, 0, 30.0, 4.25, ""},
        {"format only", R"({"format":{"duration":"2.0"}})", true, false, false, 0, 0, 30.0, 2.0, ""},
        // What ffprobe prints for a file it cannot open.
        {"unopened file", "{\n\n}\n", false, false, false, 0, 0, 30.0, 0.0, ""},
        {"not json", "moov atom not found", false, false, false, 0, 0, 30.0, 0.0, ""},
        {"empty", "", false, false, false, 0, 0, 30.0, 0.0, ""},
        {"array", "[]", false, false, false, 0, 0, 30.0, 0.0, ""},
        {"streams not a list", R"({"streams":{}})", false, false, false, 0, 0, 30.0, 0.0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The size is handed in by the caller and not read from the JSON, so it must survive in
        // the rows whose answer cannot be parsed.
        const MediaInfo info = media_info_from(row.json, 2 * MiB);
        EXPECT_EQ(info.readable, row.readable);
        EXPECT_EQ(info.has_video, row.video);
        EXPECT_EQ(info.has_audio, row.audio);
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
        // Compared to within a few units in the last place, so a rate rounded to 29.97 would fail
        // against 30000.0 / 1001.
        EXPECT_DOUBLE_EQ(info.fps, row.fps);
        EXPECT_DOUBLE_EQ(info.duration, row.duration);
        EXPECT_EQ(info.summary, row.summary);
        EXPECT_EQ(info.file_size, 2 * MiB);
    }
}

TEST(MediaInfoFrom, ColourComesFromTheRealVideoStream) {
    // The cover comes first on purpose: a parser that took the first video stream would report
    // yuvj420p and "pc" here.
    const MediaInfo info = media_info_from(answer(std::string(COVER) + "," + VIDEO), 0);
    EXPECT_EQ(info.colour.pix_fmt, "yuv420p");
    EXPECT_EQ(info.colour.range, "tv");
    EXPECT_EQ(info.colour.matrix, "bt709");
    EXPECT_EQ(info.colour.transfer, "bt709");
    EXPECT_EQ(info.colour.primaries, "bt709");
    // The colour block carries its own copy of the height, which has to belong to the same stream
    // as the other colour fields.
    EXPECT_EQ(info.colour.height, 1080);

    // With nothing but a cover the colour fields stay empty; they do not fall back to the cover's
    // values as the summary does.
    const MediaInfo cover_only = media_info_from(answer(COVER), 0);
    EXPECT_EQ(cover_only.colour.pix_fmt, "");
    EXPECT_EQ(cover_only.colour.height, 0);
}

// An MP4's sample tables state each track's bytes; a file holding far fewer is a
// download cut short, as long as its bytes last. Other containers are taken at their word.
TEST(MediaInfoFrom, AnMp4CutShortIsAsLongAsItsBytesLast) {
    // The whole comma-separated list is what ffprobe reports as the format name for this container
    // family.
    const std::string mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    // Builds one stream entry. Rate and length are text, as ffprobe writes them, and an empty
    // string leaves the key out, which is how a row says that a track does not state it.
    auto track = [](const char* type, const char* rate, const char* seconds) {
        nlohmann::json s = {{"codec_type", type}, {"r_frame_rate", "25/1"}, {"width", 320}, {"height", 240}};
        if (*rate) s["bit_rate"] = rate;
        if (*seconds) s["duration"] = seconds;
        return s;
    };
    struct Row {
        const char* what;
        // Decides whether the size is weighed against the rates at all: the Matroska and AVI rows
        // hold 1000 bytes and still keep their 10 seconds.
        std::string format_name;
        nlohmann::json streams;
        // Bytes on disk, to be compared with what the tracks' rates and lengths add up to.
        std::uintmax_t size;
        double duration;
    };
    // Whole: (1000000 + 100000) bits/s for 10 s is 11000000 bits, or 1375000 bytes; half of that
    // lasts 5 s. 1240000 bytes is about 90 percent and still counts as whole. Each track is
    // weighed by its own length: 800000 * 10 + 200000 * 2 bits is exactly 1050000 bytes. A real
    // track without rate or length switches the check off, but a cover does not: 250000 of 1250000
    // bytes gives 2 s.
    const Row rows[] = {
        {"whole", mp4, {track("video", "1000000", "10"), track("audio", "100000", "10")}, 1375000, 10},
        {"half", mp4, {track("video", "1000000", "10"), track("audio", "100000", "10")}, 687500, 5},
        {"a tenth short: rounding", mp4, {track("video", "1000000", "10"), track("audio", "100000", "10")}, 1240000, 10},
        {"sound shorter than the picture", mp4, {track("video", "800000", "10"), track("audio", "200000", "2")}, 1050000,
         10},
        {"a track states no rate", mp4, {track("video", "1000000", "10"), track("audio", "", "10")}, 1000, 10},
        {"a track states no length", mp4, {track("video", "1000000", ""), track("audio", "100000", "10")}, 1000, 10},
        {"cover art states nothing", mp4,
         {track("video", "1000000", "10"),
          {{"codec_type", "video"}, {"disposition", {{"attached_pic", 1}}}}},
         250000, 2},
        {"Matroska", "matroska,webm", {track("video", "1000000", "10")}, 1000, 10},
        {"AVI's rates are nominal", "avi", {track("video", "1000000", "10")}, 1000, 10},
    };
    for (const auto& row : rows) {
        // The container states 10 seconds in every row, so any other result can only come from
        // weighing the size.
        const nlohmann::json doc = {{"format", {{"duration", "10.000000"}, {"format_name", row.format_name}}},
                                    {"streams", row.streams}};
        // The shortened length is the result of a division, hence a small tolerance instead of
        // equality.
        EXPECT_NEAR(media_info_from(doc.dump(), row.size).duration, row.duration, 1e-9) << row.what;
    }
}

// ---------- real files ----------

class ProbeMedia : public ::testing::Test {
protected:
    // Held by value and built anew for each test, so a test may point ffprobe at a missing program
    // without touching the next one.
    ToolPaths tools = test::real_tools();
    test::TempDir dir;
};

TEST_F(ProbeMedia, VideoWithAudio) {
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 2, .width = 320, .height = 240, .rate = "25"});
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    EXPECT_TRUE(info.readable);
    EXPECT_TRUE(info.has_video);
    EXPECT_TRUE(info.has_audio);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_DOUBLE_EQ(info.fps, 25.0);
    // Sound is coded in blocks of fixed length, so the container's duration need not be exactly
    // the two seconds asked for.
    EXPECT_NEAR(info.duration, 2.0, 0.1);
    EXPECT_EQ(info.colour.pix_fmt, "yuv420p");
    EXPECT_EQ(info.colour.height, 240);
    EXPECT_EQ(info.file_size, fs::file_size(clip));
    // Time and size are recorded with the answer because still_describes compares both with the
    // file later.
    EXPECT_EQ(info.modified, fs::last_write_time(clip));
    EXPECT_EQ(info.summary, "320\u00d7240 \u00b7 25 fps \u00b7 " + format_fixed(fs::file_size(clip) / 1048576.0, 1) + " MB");
}

TEST_F(ProbeMedia, AudioOnly) {
    const auto clip = test::make_clip(dir / "tone.m4a", {.seconds = 1.5, .video = false});
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    EXPECT_TRUE(info.readable);
    EXPECT_FALSE(info.has_video);
    EXPECT_TRUE(info.has_audio);
    // Sound alone gives the same empty summary as a file that could not be read; readable is what
    // tells the two apart.
    EXPECT_EQ(info.summary, "");
    EXPECT_DOUBLE_EQ(info.fps, 30.0);
    EXPECT_NEAR(info.duration, 1.5, 0.1);
}

TEST_F(ProbeMedia, TextFileAndMissingFileAndMissingTool) {
    const auto text = dir / "x.mp4";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // ffprobe opens the file.
    std::ofstream(text) << "this is no video\n";
    const MediaInfo t = probe_media(tools.ffprobe, text.string());
    EXPECT_FALSE(t.readable);
    EXPECT_FALSE(t.has_video);
    EXPECT_EQ(t.summary, "");
    EXPECT_DOUBLE_EQ(t.duration, 0.0);
    EXPECT_EQ(t.file_size, fs::file_size(text));  // still known, so a fixed file is noticed
    // This asks whether the file is unchanged, not whether it was readable, so a failed answer can
    // also be kept until the file changes.
    EXPECT_TRUE(still_describes(t, text.string()));

    const MediaInfo m = probe_media(tools.ffprobe, (dir / "missing.mp4").string());
    EXPECT_FALSE(m.readable);
    EXPECT_EQ(m.file_size, 0u);
    // A file that is not there is not described by any answer, even one made while it was already
    // missing.
    EXPECT_FALSE(still_describes(m, (dir / "missing.mp4").string()));

    const auto clip = test::make_clip(dir / "clip.mp4");
    // A tool that cannot be started has to come back as an unreadable result, not as an exception,
    // and the size is still filled in because it does not depend on ffprobe.
    tools.ffprobe = (dir / "no-ffprobe-here").string();
    const MediaInfo n = probe_media(tools.ffprobe, clip.string());
    EXPECT_FALSE(n.readable);
    EXPECT_EQ(n.summary, "");
    EXPECT_EQ(n.file_size, fs::file_size(clip));
}

TEST_F(ProbeMedia, StillDescribesUntilTheFileChanges) {
    const auto clip = test::make_clip(dir / "clip.mp4");
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    ASSERT_TRUE(info.readable);
    EXPECT_TRUE(still_describes(info, clip.string()));

    // Same size, new time: the file was rewritten in place.
    fs::last_write_time(clip, info.modified + std::chrono::seconds(1));
    EXPECT_FALSE(still_describes(info, clip.string()));
    // Putting the old time back makes the answer valid again: the times are compared for equality,
    // not for which is newer.
    fs::last_write_time(clip, info.modified);
    EXPECT_TRUE(still_describes(info, clip.string()));

    // Same time, new size.
    std::ofstream(clip, std::ios::app) << "x";
    // Appending also moved the time, so it is set back to leave the size as the only difference.
    fs::last_write_time(clip, info.modified);
    EXPECT_FALSE(still_describes(info, clip.string()));

    fs::remove(clip);
    EXPECT_FALSE(still_describes(info, clip.string()));
    // A default MediaInfo has size 0, which must not be taken as a match for a file that does not
    // exist.
    EXPECT_FALSE(still_describes(MediaInfo{}, (dir / "other.mp4").string()));
}

}  // namespace

namespace ovri {
namespace {

// A download that stopped a quarter of the way: its header still promises a minute.
// The probe says how long it really is, and the job's progress runs to its end
// instead of stalling at a quarter.
TEST(CutDownload, ProgressRunsToTheEndOfWhatTheFileHolds) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path whole = dir / "whole.mp4";
    // The faststart flag moves the index to the front of the file. Without it the index would sit
    // at the end, be lost in the cut, and leave nothing that could be probed.
    const auto made = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=s=320x240:r=25:d=60", "-c:v", "libx264", "-preset", "ultrafast",
                                      "-movflags", "+faststart", whole.string()});
    ASSERT_TRUE(made.ok) << made.output;
    const fs::path cut = dir / "cut.mp4";
    {
        // The block closes the input before the probe, and the temporary output is closed by its
        // own statement, so the quarter is complete on disk.
        std::ifstream in(whole, std::ios::binary);
        std::string bytes(fs::file_size(whole) / 4, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(cut, std::ios::binary) << bytes;
    }
    const ToolPaths tools = test::real_tools();
    EXPECT_NEAR(probe_media(tools.ffprobe, whole.string()).duration, 60, 0.5);
    const MediaInfo info = probe_media(tools.ffprobe, cut.string());
    // A quarter of the bytes is about 15 seconds; the bounds are wide because the bytes are not
    // spread evenly over the minute.
    EXPECT_GT(info.duration, 10);
    EXPECT_LT(info.duration, 20);

    test::EventRecorder events;
    CurrentSource current(tools.ffprobe);
    current.set(cut.string());
    HardwareEncoderCheck hardware;
    ConversionJob job(tools, events, current, hardware);
    ConversionOptions options;
    options.smooth = false;
    options.gpu = false;
    ASSERT_TRUE(job.start(cut.string(), options));
    // start() returns before the conversion is finished, so the end is awaited before the job is
    // joined and its outcome read.
    ASSERT_TRUE(events.wait_for_ends(1));
    job.stop_and_join();
    // A source that breaks off still counts as a finished conversion of what it holds.
    ASSERT_EQ(events.outcomes().front().end, JobEnd::done) << events.outcomes().front().note;
    double furthest = 0;
    for (const auto& r : events.reports()) {
        // Only the encoding phase counts, so a high percentage from another phase cannot hide a
        // stall.
        if (r.phase == "Encoding") furthest = std::max(furthest, r.percent);
    }
    // Measured against the promised 60 seconds, about 15 seconds of picture would stop near 25
    // percent. The limit is below 100 because the last report need not fall on the very end.
    EXPECT_GT(furthest, 80);
}

}  // namespace
}  // namespace ovri
