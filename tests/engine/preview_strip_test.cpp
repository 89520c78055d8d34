// The preview strip: the plan, the filter and command texts, the script form, and
// whole extractions with real ffmpeg on small generated clips whose pictures show
// their own number, so that each strip frame tells which moment it is.
#include "engine/preview_strip.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "shell/page_events.h"
#include "shell/source_choice.h"
#include "engine/media_info.h"
#include "engine/platform/process.h"
#include "util/path_text.h"
#include "shell/page_script.h"
#include "tests/support/test_support.h"

namespace ovri {
namespace {

namespace fs = std::filesystem;
using test::ClipSpec;
using test::PageCapture;
using test::ScopedTmpdir;
using test::TempDir;

// ---------- helpers ----------

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The strings of an "ovriPreview([...])" call; fails the test when the text is not
// exactly that form (the call, a JSON array of strings, ", " between elements).
std::vector<std::string> strip_of(const std::string& call) {
    const std::string open = "ovriPreview(";
    EXPECT_EQ(call.rfind(open, 0), 0u) << call.substr(0, 40);
    EXPECT_EQ(call.back(), ')');
    const auto array = nlohmann::json::parse(call.substr(open.size(), call.size() - open.size() - 1));
    std::vector<std::string> urls = array.get<std::vector<std::string>>();
    std::string rebuilt = "ovriPreview([";
    for (std::size_t i = 0; i < urls.size(); ++i) rebuilt += (i ? ", \"" : "\"") + urls[i] + "\"";
    rebuilt += "])";
    EXPECT_TRUE(call == rebuilt) << "not the exact array form";
    for (unsigned char c : call) EXPECT_LT(c, 0x80);
    return urls;
}

// The bytes behind a frame data URL.
std::string decode_url(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    return test::base64_decode(url.substr(prefix.size()));
}

// Width and height from a JPEG's start-of-frame header; nullopt when the bytes are
// no JPEG (no FFD8 start marker or no frame header).
std::optional<std::pair<int, int>> jpeg_size(const std::string& b) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 4 || u(0) != 0xFF || u(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (u(i) != 0xFF) return std::nullopt;
        const unsigned m = u(i + 1);
        const std::size_t seg = u(i + 2) << 8 | u(i + 3);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return std::make_pair(int(u(i + 7) << 8 | u(i + 8)), int(u(i + 5) << 8 | u(i + 6)));
        }
        i += 2 + seg;
    }
    return std::nullopt;
}

std::string run_ffmpeg_stdout(const std::vector<std::string>& args) {
    std::vector<std::string> argv{test::real_ffmpeg(), "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSpec launch;
    launch.argv = argv;
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    auto out = start_child(launch)->communicate(std::chrono::minutes(1));
    if (!out || out->exit_code != 0) throw std::runtime_error("ffmpeg failed: " + (out ? out->err : "timeout"));
    return out->out;
}

// A clip whose pictures tell their own number: picture N is a flat grey of level
// 16 + N * step (step = 200 / (pictures - 1)), with a keyframe every keyint pictures
// and none in between.
struct TimedClip {
    double seconds = 4.0;
    int rate = 10;
    int keyint = 1000;                    // larger than the clip: its first picture only
    bool bframes = false;                 // pictures stored out of display order
    std::string codec = "libx264";         // or "mjpeg": every picture a keyframe
    int pictures() const { return static_cast<int>(seconds * rate + 0.5); }
    double step() const { return 200.0 / (pictures() - 1); }
};

fs::path make_timed_clip(const fs::path& path, const TimedClip& c) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "color=c=black:s=160x120:r=" + std::to_string(c.rate) + ":d=" +
                                      std::to_string(c.seconds) + ",format=gray,geq=lum='16+N*" +
                                      std::to_string(c.step()) + "'"};
    if (c.codec == "mjpeg") {
        args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"});
    } else {
        const std::string k = std::to_string(c.keyint);
        // Lossless coding never uses B-frames, so B-frames come with lossy coding.
        args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params",
                                 "keyint=" + k + ":min-keyint=" + k + ":scenecut=0:" +
                                     (c.bframes ? "crf=10:bframes=3:b-adapt=0" : "qp=0:bframes=0")});
    }
    args.insert(args.end(), {"-y", path.string()});
    run_ffmpeg_stdout(args);
    return path;
}

// Which picture of c each strip frame shows, read from its grey level.
std::vector<double> pictures_shown(const std::vector<std::string>& urls, const TimedClip& c) {
    TempDir dir;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%02zu.jpg", i + 1);
        write_bytes(dir / name, decode_url(urls[i]));
    }
    const std::string levels = run_ffmpeg_stdout(
        {"-i", (dir / "s%02d.jpg").string(), "-vf", "scale=1:1:flags=area,format=gray", "-f", "rawvideo", "-"});
    // The frames are full-range JPEGs: the clip's limited-range level 16 + x reads
    // back as x * 255 / 219.
    std::vector<double> shown;
    for (unsigned char level : levels) shown.push_back(level * 219.0 / 255.0 / c.step());
    return shown;
}

// The grey levels come back up to about two levels off (range conversion, JPEG).
double tolerance(const TimedClip& c) { return std::max(0.4, 2.5 / c.step()); }

void expect_pictures(const std::vector<double>& shown, const std::vector<int>& want, const TimedClip& c) {
    ASSERT_EQ(shown.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(shown[i], want[i], tolerance(c)) << "strip frame " << i;
}

// Runs a preview command and turns what it wrote into the page call.
std::string run_preview(const fs::path& clip, const PreviewPlan& plan) {
    TempDir scratch;
    ChildSpec launch;
    launch.argv = preview_command(test::real_ffmpeg(), clip.string(), scratch.path(), plan);
    start_child(launch)->wait();
    return preview_script(preview_frame_files(scratch.path()));
}

bool scratch_left(const fs::path& tmp) {
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("ovri_pv_", 0) == 0) return true;
    }
    return false;
}

// ---------- pure parts ----------

MediaInfo described(int width, int height, double fps, double duration) {
    MediaInfo info;
    info.width = width;
    info.height = height;
    info.fps = fps;
    info.duration = duration;
    return info;
}

TEST(PreviewPlan, WholeDecodeWhenItFitsTheBudgetKeyframesOtherwise) {
    using M = PreviewMethod;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        MediaInfo info;
        M method;
        double span;
    } table[] = {
        {"10 s of 1080p30: exactly the budget", described(1920, 1080, 30, 10.0), M::EveryPicture, 10.0},
        {"10.5 s of 1080p30", described(1920, 1080, 30, 10.5), M::Keyframes, 10.5},
        {"10 s of 1080p24", described(1920, 1080, 24, 10.0), M::EveryPicture, 10.0},
        {"10 min of 1080p24", described(1920, 1080, 24, 600.0), M::Keyframes, 600.0},
        {"3 s of 2160p30", described(3840, 2160, 30, 3.0), M::Keyframes, 3.0},
        {"60 s of 480p30", described(640, 480, 30, 60.0), M::EveryPicture, 60.0},
        {"10 h of 240p", described(320, 240, 30, 36000.0), M::Keyframes, 36000.0},
        {"size unknown: 1080p", described(0, 0, 30, 10.0), M::EveryPicture, 10.0},
        {"size unknown, longer", described(0, 0, 30, 11.0), M::Keyframes, 11.0},
        {"rate 0 counts as 30", described(1920, 1080, 0, 10.5), M::Keyframes, 10.5},
        // Unknown length: what the budget decodes, from 1 s to 16 s.
        {"no duration, 1080p30", described(1920, 1080, 30, 0.0), M::EveryPicture, 10.0},
        {"no duration, 240p", described(320, 240, 30, 0.0), M::EveryPicture, 16.0},
        {"no duration, 4320p60", described(7680, 4320, 60, 0.0), M::EveryPicture, 1.0},
        {"negative duration", described(1920, 1080, 30, -5.0), M::EveryPicture, 10.0},
        {"NaN duration", described(1920, 1080, 30, nan), M::EveryPicture, 10.0},
        {"nothing known", MediaInfo{}, M::EveryPicture, 10.0},
    };
    for (const auto& row : table) {
        const PreviewPlan plan = preview_plan(row.info);
        EXPECT_EQ(plan.method, row.method) << row.what;
        EXPECT_DOUBLE_EQ(plan.span, row.span) << row.what;
    }

    // Skipping unreferenced pictures needs at least 8 pictures to each sixteenth.
    const std::pair<MediaInfo, bool> dense[] = {
        {described(1920, 1080, 30, 10.0), true},   // 18.75 a sixteenth
        {described(640, 480, 10, 12.8), true},     // 8
        {described(640, 480, 10, 12.7), false},    // 7.9
        {described(640, 480, 10, 4.0), false},     // 2.5: every picture counts
        {described(1920, 1080, 30, 0.0), false},   // no duration: nothing to count on
        {described(1920, 1080, 24, 600.0), false}, // keyframes anyway
    };
    for (const auto& [info, want] : dense) {
        EXPECT_EQ(preview_plan(info).reference_pictures_only, want) << info.duration << " s at " << info.fps;
    }
}

TEST(PreviewFilter, SelectsTheFirstPictureOfEachSixteenthOfTheSpan) {
    const auto filter = [](const std::string& step) {
        const std::string slot = "floor(max(t,0)/" + step + ")";
        return "select='if(gte(" + slot + ",ld(0)),st(0," + slot + "+1),0)',scale=-2:600";
    };
    const std::pair<double, std::string> table[] = {
        {600.0, "37.500000"}, {10.0, "0.625000"}, {3.0, "0.187500"}, {0.5, "0.031250"},
        {36000.0, "2250.000000"}, {0.0, "0.062500"},  // no span: 1 s
        {1e-9, "0.000001"},                            // never a step of 0
    };
    for (const auto& [span, step] : table) {
        EXPECT_EQ(preview_filter({PreviewMethod::Keyframes, span}), filter(step)) << span;
        EXPECT_EQ(preview_filter({PreviewMethod::EveryPicture, span}), filter(step)) << span;
    }
}

TEST(PreviewCommand, ArgumentsInOrder) {
    const std::string filter = preview_filter({PreviewMethod::EveryPicture, 8.0});
    const std::string frames = utf8_from_path(fs::path("/s/ovri_pv_x") / "f%03d.jpg");
    const std::vector<std::string> every{"/t/ffmpeg", "-y",        "-i", "/v/a b.mkv", "-vf",  filter,
                                         "-vsync", "passthrough", "-frames:v", "16",  "-q:v", "4",
                                         frames};
    EXPECT_EQ(preview_command("/t/ffmpeg", "/v/a b.mkv", "/s/ovri_pv_x", {PreviewMethod::EveryPicture, 8.0}), every);

    const std::vector<std::string> keys{"/t/ffmpeg", "-y",   "-discard", "nokey",       "-skip_frame", "nokey",
                                        "-i",        "/v/a b.mkv", "-vf",  filter,        "-vsync", "passthrough",
                                        "-frames:v", "16",   "-q:v",     "4",           frames};
    EXPECT_EQ(preview_command("/t/ffmpeg", "/v/a b.mkv", "/s/ovri_pv_x", {PreviewMethod::Keyframes, 8.0}), keys);

    std::vector<std::string> dense = every;
    dense.insert(dense.begin() + 2, {"-skip_frame", "noref"});
    EXPECT_EQ(preview_command("/t/ffmpeg", "/v/a b.mkv", "/s/ovri_pv_x", {PreviewMethod::EveryPicture, 8.0, true}),
              dense);
}

TEST(PreviewCommand, ColourFilterFollowsTheSamplingAndScaling) {
    const PreviewPlan plan{PreviewMethod::EveryPicture, 8.0};
    const auto plain = preview_command("/t/ffmpeg", "/v/a.mkv", "/s/ovri_pv_x", plan);
    const auto cmd = preview_command("/t/ffmpeg", "/v/a.mkv", "/s/ovri_pv_x", plan, "zscale=m=170m,format=yuvj420p");
    ASSERT_EQ(cmd.size(), plain.size());
    const auto vf = std::find(cmd.begin(), cmd.end(), "-vf") - cmd.begin();
    EXPECT_EQ(cmd[vf + 1], plain[vf + 1] + ",zscale=m=170m,format=yuvj420p");
}

TEST(PreviewScript, ExactTextInNameOrder) {
    TempDir dir;
    write_bytes(dir / "f002.jpg", "ab");            // one padding sign
    write_bytes(dir / "f001.jpg", "\xff\xd8\xff");  // none
    write_bytes(dir / "f003.jpg", "a");             // two
    write_bytes(dir / "notes.txt", "x");
    EXPECT_EQ(preview_script(preview_frame_files(dir.path())),
              "ovriPreview([\"data:image/jpeg;base64,/9j/\", \"data:image/jpeg;base64,YWI=\", "
              "\"data:image/jpeg;base64,YQ==\"])");
    EXPECT_EQ(preview_script({}), "");
}

// ---------- whole extractions ----------

class PreviewExtraction : public ::testing::Test {
protected:
    PreviewExtraction() { events.set_sink(capture.sink()); }

    // The source's choice, made on first use with the tools the test has chosen by then.
    SourceChoice& choice() {
        if (!choice_) {
            source_.emplace(tools.ffprobe);
            choice_.emplace(tools, *source_, events);
        }
        return *choice_;
    }
    // Makes path the current source without reading it, as the list does for a file
    // whose strip is asked for.
    void make_current(const fs::path& path) {
        choice();
        source_->set(path.string());
    }
    // Runs one extraction of path as the current source.
    void extract(const fs::path& path) {
        make_current(path);
        ChildSlot slot;
        choice().extract_preview(path.string(), slot);
    }
    std::vector<std::string> previews() const { return capture.starting_with("ovriPreview("); }

    ScopedTmpdir tmp;  // the scratch folders land here
    TempDir media;
    PageCapture capture;
    PageEvents events;
    ToolPaths tools = test::real_tools();

private:
    std::optional<CurrentSource> source_;
    std::optional<SourceChoice> choice_;  // after the source it reads
};

TEST_F(PreviewExtraction, ShortClipWithOneKeyframeGivesSixteenMomentsOverItsWholeLength) {
    const TimedClip c{.seconds = 4.0, .rate = 10};  // 40 pictures, a keyframe only at the start
    const auto clip = make_timed_clip(media / "clip.mp4", c);
    extract(clip);

    ASSERT_EQ(capture.calls().size(), 1u);
    const auto urls = strip_of(capture.calls()[0]);
    ASSERT_EQ(urls.size(), 16u);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const auto size = jpeg_size(decode_url(urls[i]));
        ASSERT_TRUE(size) << "frame " << i << " is no JPEG";
        EXPECT_EQ(*size, std::make_pair(800, 600)) << "frame " << i;  // 4:3 kept
    }
    // Frame i is the first picture at or after i * 4 s / 16 = i * 2.5 pictures.
    expect_pictures(pictures_shown(urls, c),
                    {0, 3, 5, 8, 10, 13, 15, 18, 20, 23, 25, 28, 30, 33, 35, 38}, c);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, HalfSecondClipSendsEveryPictureItHas) {
    const auto clip = test::make_clip(media / "short.mp4", ClipSpec{.seconds = 0.5});  // 15 pictures
    extract(clip);

    ASSERT_EQ(previews().size(), 1u);
    const auto urls = strip_of(previews()[0]);
    EXPECT_EQ(urls.size(), 15u);
    for (const auto& u : urls) EXPECT_EQ(jpeg_size(decode_url(u)).value_or(std::make_pair(0, 0)).second, 600);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, UnknownLengthSpansTheFirstSixteenSeconds) {
    // A bare H.264 stream has no duration; ffmpeg reads it at 25 pictures a second.
    const TimedClip c{.seconds = 20.0, .rate = 25, .keyint = 50};
    const auto mp4 = make_timed_clip(media / "timed.mp4", c);
    const auto raw = media / "timed.h264";
    run_ffmpeg_stdout({"-i", mp4.string(), "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-y", raw.string()});
    ASSERT_DOUBLE_EQ(probe_media(tools.ffprobe, raw.string()).duration, 0.0);
    extract(raw);

    ASSERT_EQ(previews().size(), 1u);
    const auto urls = strip_of(previews()[0]);
    std::vector<int> seconds;
    for (int i = 0; i < 16; ++i) seconds.push_back(25 * i);  // one picture a second
    expect_pictures(pictures_shown(urls, c), seconds, c);
}

// The keyframe method on sources whose keyframes are marked differently: an index
// (MP4, Matroska), flags the demuxer finds while reading (MPEG-TS), or a codec whose
// every picture is a keyframe. 20 s at 5 pictures a second, 16 steps of 1.25 s.
TEST(PreviewKeyframes, FirstKeyframeOfEachStepOverTheWholeSource) {
    test::ScopedTmpdir tmp;
    TempDir media;
    const std::vector<int> every_second{0, 10, 15, 20, 25, 35, 40, 45, 50, 60, 65, 70, 75, 85, 90, 95};
    const struct {
        const char* name;
        TimedClip clip;
        std::vector<int> pictures;
    } table[] = {
        {"gop1s.mp4", {.seconds = 20, .rate = 5, .keyint = 5}, every_second},
        {"gop1s.mkv", {.seconds = 20, .rate = 5, .keyint = 5}, every_second},
        {"gop1s.ts", {.seconds = 20, .rate = 5, .keyint = 5}, every_second},
        // Fewer keyframes than steps: each of them once, in order.
        {"gop4s.mp4", {.seconds = 20, .rate = 5, .keyint = 20}, {0, 20, 40, 60, 80}},
        {"intra.avi", {.seconds = 20, .rate = 5, .codec = "mjpeg"},
         {0, 7, 13, 19, 25, 32, 38, 44, 50, 57, 63, 69, 75, 82, 88, 94}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const auto clip = make_timed_clip(media / row.name, row.clip);
        const std::string call = run_preview(clip, {PreviewMethod::Keyframes, 20.0});
        ASSERT_FALSE(call.empty());
        expect_pictures(pictures_shown(strip_of(call), row.clip), row.pictures, row.clip);
    }
}

// With B-frames in an MP4, ffmpeg 5.1 gives the keyframes it reads alone times off by
// up to the reordering depth (here 3 pictures); a frame may then come from the
// keyframe next to the one an exact time would choose, never further.
TEST(PreviewKeyframes, BFramesInAnMp4MoveAFrameByOneKeyframeAtMost) {
    test::ScopedTmpdir tmp;
    TempDir media;
    const TimedClip c{.seconds = 20, .rate = 5, .keyint = 5, .bframes = true};
    const auto clip = make_timed_clip(media / "bframes.mp4", c);
    const std::string call = run_preview(clip, {PreviewMethod::Keyframes, 20.0});
    ASSERT_FALSE(call.empty());
    const auto shown = pictures_shown(strip_of(call), c);

    const std::vector<int> exact{0, 10, 15, 20, 25, 35, 40, 45, 50, 60, 65, 70, 75, 85, 90, 95};
    ASSERT_EQ(shown.size(), exact.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double keyframe = 5.0 * std::round(shown[i] / 5.0);
        EXPECT_NEAR(shown[i], keyframe, tolerance(c)) << "strip frame " << i << " is no keyframe";
        EXPECT_LE(std::abs(keyframe - exact[i]), 5.0) << "strip frame " << i;
        if (i > 0) {
            EXPECT_GT(keyframe, 5.0 * std::round(shown[i - 1] / 5.0)) << "strip frame " << i;
        }
    }
}

TEST_F(PreviewExtraction, FfmpegRunsAtLowPriority) {
    // A stand-in ffmpeg that notes its niceness and writes one frame where it is told.
    const auto clip = test::make_clip(media / "clip.mp4");
    const auto noted = media / "niceness.txt";
    tools.ffmpeg =
        test::install_standin("ffmpeg", media / "tool", "niceness=" + noted.string() + "\noutput_beside=f001.jpg").string();
    extract(clip);

    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(std::stoi(test::read_text(noted)), std::min(test::own_niceness() + 10, 19));
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, VideoShorterThanMeasuredDurationSendsWhatExists) {
    // 1 s of video in a 3 s container (the audio runs on): ffmpeg runs out of pictures
    // long before the 16th frame.
    const auto clip = media / "tail.mp4";
    run_ffmpeg_stdout({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-y", clip.string()});
    ASSERT_GT(probe_media(tools.ffprobe, clip.string()).duration, 2.5);
    extract(clip);

    ASSERT_EQ(previews().size(), 1u);
    const auto urls = strip_of(previews()[0]);
    EXPECT_GE(urls.size(), 1u);
    EXPECT_LT(urls.size(), 16u);
    for (const auto& u : urls) EXPECT_EQ(jpeg_size(decode_url(u)).value_or(std::make_pair(0, 0)).second, 600);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

// The page then says "No preview for this file" instead of waiting for a strip.
TEST_F(PreviewExtraction, NoVideoSendsAnEmptyStripAndLeavesNoScratch) {
    const auto text = media / "notes.mp4";
    write_bytes(text, "this is no video\n");
    const auto audio = test::make_clip(media / "tone.m4a", ClipSpec{.seconds = 1.0, .video = false});
    extract(text);
    extract(audio);
    extract(media / "missing.mp4");

    EXPECT_EQ(capture.calls(), std::vector<std::string>(3, "ovriPreview([])"));
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, MissingFfmpegSendsAnEmptyStripAndLeavesNoScratch) {
    const auto clip = test::make_clip(media / "clip.mp4", ClipSpec{.seconds = 1.0});
    tools.ffmpeg = (media / "no-ffmpeg-here").string();
    extract(clip);

    EXPECT_EQ(capture.calls(), std::vector<std::string>{"ovriPreview([])"});
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, StaleExtractionSendsNothing) {
    const auto a = test::make_clip(media / "a.mp4", ClipSpec{.seconds = 1.0});
    const auto b = test::make_clip(media / "b.mp4", ClipSpec{.seconds = 1.0});
    make_current(a);
    make_current(b);  // the user moved on before a's strip was ready
    ChildSlot slot;
    choice().extract_preview(a.string(), slot);
    EXPECT_TRUE(capture.calls().empty());

    choice().extract_preview(b.string(), slot);  // the current source's own strip still goes out
    EXPECT_EQ(previews().size(), 1u);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, TwoExtractionsOfTheCurrentSourceBothSend) {
    const auto clip = test::make_clip(media / "clip.mp4", ClipSpec{.seconds = 1.0});
    make_current(clip);
    ChildSlot slot_a, slot_b;
    std::thread first([&] { choice().extract_preview(clip.string(), slot_a); });
    std::thread second([&] { choice().extract_preview(clip.string(), slot_b); });
    first.join();
    second.join();

    ASSERT_EQ(previews().size(), 2u);
    EXPECT_EQ(strip_of(previews()[0]).size(), 16u);
    EXPECT_EQ(previews()[0], previews()[1]);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

}  // namespace
}  // namespace ovri
