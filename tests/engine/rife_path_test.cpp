// The AI interpolation route: its arithmetic as tables, and whole runs with real
// ffmpeg on small generated clips and the stand-in interpolation tool, copied into a
// tool folder of the test's own (tests/standins/rife-ncnn-vulkan.cpp says how the
// stand-in is steered).
#include "engine/media_info.h"
#include "engine/rife_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "shell/api.h"
#include "engine/tools.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

const std::string kInterp = "Interpolating \u2014 RIFE v4.6";

// ---------- arithmetic ----------

TEST(RifeProgress, ExtractionPercent) {
    const struct {
        long long n;
        double dur, fps;
        int want;
    } table[] = {
        {0, 0.0, 30.0, 3},    {1, 0.0, 30.0, 18},    {5, 0.0, 30.0, 18},  // unmeasured duration
        {0, 10.0, 30.0, 3},   {150, 10.0, 30.0, 10},  // 10.5, fraction dropped
        {299, 10.0, 30.0, 17}, {300, 10.0, 30.0, 18}, {900, 10.0, 30.0, 18},
        {150, 10.0, 0.0, 10},  // a rate of 0 counts as 30
        {150, 10.0, -1.0, 10}, {30, 1.0, 60.0, 10},  {60, 1.0, 60.0, 18},
        {1, 0.01, 30.0, 18},   // dur * rate below 1 counts as 1
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::extract_percent(r.n, r.dur, r.fps), r.want) << r.n << " " << r.dur << " " << r.fps;
    }
}

TEST(RifeProgress, InterpolationPercent) {
    const struct {
        long long done, expected;
        int want;
    } table[] = {
        {0, 600, 20}, {450, 600, 57}, {599, 600, 69}, {600, 600, 70}, {900, 600, 70},
        {0, 0, 20},   {1, 0, 70},  // nothing expected counts as one frame
        {1, 3, 36},   // 36.67
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::interpolate_percent(r.done, r.expected), r.want) << r.done << " / " << r.expected;
    }
}

TEST(RifeProgress, FramesAskedOfTheToolFillTheSourceDurationAt120) {
    const struct {
        long long total;
        double fps;
        long long want;
    } table[] = {
        {60, 30.0, 240},  {120, 60.0, 240},     {50, 25.0, 240},    {48, 24.0, 240},
        {30, 29.97, 120},  // 120.12
        {1001, 30000.0 / 1001, 4008},  // 4008.004
        {60, 120.0, 60},  {100, 240.0, 100},  // never fewer than total
        {10, 0.0, 40},    {10, -5.0, 40},  // an unknown rate counts as 30
        {0, 30.0, 0},     {1, 30.0, 4},         {3, 50.0, 7},  // 7.2
    };
    for (const auto& r : table) EXPECT_EQ(rife::target_frames(r.total, r.fps), r.want) << r.total << " @ " << r.fps;
}

TEST(RifeFrames, NamesAndStartNumbers) {
    EXPECT_TRUE(rife::is_frame_name("00000001.png"));
    EXPECT_TRUE(rife::is_frame_name("00000001.JPG"));
    EXPECT_TRUE(rife::is_frame_name("x.Png"));
    EXPECT_FALSE(rife::is_frame_name("00000001.webp"));
    EXPECT_FALSE(rife::is_frame_name("00000001.txt"));
    EXPECT_FALSE(rife::is_frame_name("png"));

    const struct {
        const char* name;
        long long number;
        const char* ext;
    } good[] = {{"00000001.png", 1, ".png"}, {"00000000.jpg", 0, ".jpg"}, {"00000001.PNG", 1, ".PNG"},
                {"12345678.jpg", 12345678, ".jpg"}, {"7.png", 7, ".png"}};
    for (const auto& r : good) {
        auto f = rife::parse_frame_name(r.name);
        ASSERT_TRUE(f) << r.name;
        EXPECT_EQ(f->number, r.number) << r.name;
        EXPECT_EQ(f->extension, r.ext) << r.name;
    }
    for (const char* bad : {"abc.png", "-1.png", "+1.png", "1a.png", ".png", "", "0000 1.png", "png",
                            "9999999999999999999999.png"}) {
        EXPECT_FALSE(rife::parse_frame_name(bad)) << bad;
    }
}

TEST(RifeFrames, PercentInFolderNamesIsNoPlaceholder) {
    EXPECT_EQ(rife::pattern_dir("/tmp/ovri_rife_ab/out"), "/tmp/ovri_rife_ab/out");
    EXPECT_EQ(rife::pattern_dir("/tmp/100%/x%d"), "/tmp/100%%/x%%d");
}

TEST(RifeDisk, EstimateFromPictureSizeDurationAndRate) {
    const struct {
        int w, h;
        double dur, fps;
        std::optional<std::uint64_t> want;
    } table[] = {
        // 60 JPEGs of 76800 px at 0.5 B/px, 240 PNGs at 2 B/px
        {320, 240, 2.0, 30.0, 60ull * 38400 + 240ull * 153600},
        {320, 240, 2.0, 0.0, 60ull * 38400 + 240ull * 153600},  // rate unknown: 30
        {320, 240, 1.0, 60.0, 60ull * 38400 + 120ull * 153600},
        // one minute of 1080p at 24 fps: about 31 GB
        {1920, 1080, 60.0, 24.0, 1440ull * 1036800 + 7200ull * 4147200},
        {320, 240, 0.0, 30.0, std::nullopt},  // duration unknown
        {0, 240, 2.0, 30.0, std::nullopt},
        {320, -1, 2.0, 30.0, std::nullopt},
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::scratch_bytes_needed(r.w, r.h, r.dur, r.fps), r.want) << r.w << "x" << r.h << " " << r.dur;
    }
}

TEST(RifeDisk, RefusesOnlyWhenTheEstimateExceedsTheFreeSpace) {
    using O = std::optional<std::uint64_t>;
    const struct {
        O needed, free;
        bool want;
    } table[] = {
        {O(100), O(99), true}, {O(100), O(100), false}, {O(100), O(1000), false},
        {O(100), O(0), true},  {std::nullopt, O(0), false},  // nothing known about the need
        {O(100), std::nullopt, false},                       // free space unreadable
    };
    for (const auto& r : table) EXPECT_EQ(rife::clearly_too_big(r.needed, r.free), r.want);
}

TEST(RifeDisk, ReadsTheFreeSpaceOfARealFolder) {
    test::TempDir dir;
    auto free = rife::free_bytes_at(dir.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(rife::free_bytes_at(dir / "missing" / "deeper"));
}

// ---------- whole runs ----------

// A job's events as lines: each report "percent|phase|note" (the percent as the page
// shows it: whole, or with one decimal while a tool runs), then its end "done|phase|note", "failed|..." or "cancelled|...".
bool is_final(const std::string& line) {
    return line.starts_with("done|") || line.starts_with("failed|") || line.starts_with("cancelled|");
}

std::vector<std::string> read_lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The value after option opt in a recorded argument list; "" when absent.
std::string arg_after(const std::vector<std::string>& args, const std::string& opt) {
    auto it = std::find(args.begin(), args.end(), opt);
    return (it == args.end() || it + 1 == args.end()) ? "" : *(it + 1);
}

double number(const json& v) { return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>(); }

class RifeRoute : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;  // scratch folders land here
    test::TempDir media;
    test::TempDir tools;
    test::PageCapture page;
    test::EventRecorder events;
    ToolPaths tool_paths = test::real_tools();
    test::LazyApi api{tool_paths, page, &events};  // joins the job's thread before the capture and folders go
    std::unique_ptr<ResourceRootsOverride> roots;
    fs::path tool_dir;
    fs::path args_file;

    void SetUp() override {
        install_tool(true);
    }

    // The stand-in as "<root>/rife/rife-ncnn-vulkan", with or without its model folder.
    void install_tool(bool with_model) {
        tool_dir = tools / "rife";
        fs::create_directories(tool_dir);
        fs::copy_file(test::standin("rife-ncnn-vulkan"), tool_dir / RIFE_NAME, fs::copy_options::overwrite_existing);
        if (with_model) fs::create_directories(tool_dir / RIFE_MODEL);
        args_file = tools / "args.txt";
        configure("");
        roots = std::make_unique<ResourceRootsOverride>(std::vector<fs::path>{tools.path()});
    }

    // Switches for the stand-in, besides the recording of its arguments.
    void configure(const std::string& lines) {
        std::ofstream(tool_dir / "standin.conf") << "record=" << args_file.string() << "\n" << lines;
    }

    // ffmpeg that reads its first input at its own pace, so each stage lasts as long as
    // the clip plays and a cancel can land while it runs.
    void pace_ffmpeg() {
        tool_paths.ffmpeg =
            test::install_standin("ffmpeg", media / "paced", "run_first=-re\nexec=" + test::real_ffmpeg()).string();
    }

    std::vector<std::string> tool_args() {
        auto lines = read_lines(args_file);
        if (!lines.empty() && lines.back() == "--") lines.pop_back();
        return lines;
    }

    void start(const fs::path& src, const json& opts = {{"fps", "120"}, {"rife", true}}) {
        api->choose_source(src.string());
        ASSERT_EQ(api->start_encode(opts), json({{"ok", true}}));
    }

    static std::string line_of(const JobProgress& r) {
        const std::string percent = r.tenths ? format_fixed(r.percent, 1) : std::to_string(std::lround(r.percent));
        return percent + "|" + r.phase + "|" + r.note;
    }
    static std::string line_of(const JobOutcome& o) {
        std::ostringstream end;
        end << o.end;
        return end.str() + "|" + o.phase + "|" + o.note;
    }

    // The lines of the next job (reports from index `reports_from`, its end once there).
    std::vector<std::string> wait_final(std::size_t reports_from = 0, std::size_t ends_from = 0) {
        EXPECT_TRUE(events.wait_for_ends(ends_from + 1));
        std::vector<std::string> lines;
        const auto reports = events.progress_reports();
        for (std::size_t i = reports_from; i < reports.size(); ++i) lines.push_back(line_of(reports[i]));
        const auto outcomes = events.outcomes();
        for (std::size_t i = ends_from; i < outcomes.size(); ++i) lines.push_back(line_of(outcomes[i]));
        return lines;
    }

    std::vector<std::string> convert(const fs::path& src, const json& opts = {{"fps", "120"}, {"rife", true}}) {
        const std::size_t reports_from = events.reports().size();
        const std::size_t ends_from = events.outcomes().size();
        start(src, opts);
        return wait_final(reports_from, ends_from);
    }

    void wait_for_match(const std::string& pattern) {
        const std::regex re(pattern);
        ASSERT_TRUE(events.wait_for(
            [&](const test::EventRecorder& rec) {
                const auto all = rec.progress_reports();
                return std::any_of(all.begin(), all.end(), [&](const auto& r) { return std::regex_match(line_of(r), re); });
            },
            std::chrono::minutes(2)))
            << "no report like " << pattern;
    }

    bool scratch_left() {
        for (const auto& e : fs::directory_iterator(tmp.path())) {
            if (e.path().filename().string().rfind("ovri_rife_", 0) == 0) return true;
        }
        return false;
    }

    // Files in the clip folder besides the ones named.
    std::vector<std::string> leftovers(const std::set<std::string>& known) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(media.path())) {
            if (!known.count(e.path().filename().string())) out.push_back(e.path().filename().string());
        }
        return out;
    }

    static long count_of(const std::vector<std::string>& calls, const std::string& text) {
        return std::count(calls.begin(), calls.end(), text);
    }
};

// Checks the order and the shape of a successful run's reports: 3, extraction reports,
// 20, interpolation reports, 72, the runner's reports, 100.
void expect_report_sequence(const std::vector<std::string>& calls, long long total, long long expected,
                            const std::string& out_name) {
    const std::regex extracting(R"((\d+)\|Extracting frames\|(\d+) frames)");
    const std::regex interpolating("(\\d+)\\|" + kInterp + "\\|(\\d+) / " + std::to_string(expected) + " frames");
    const std::regex encoding(R"((\d+\.\d)\|Encoding\|)");
    const std::vector<std::string> fixed{
        "3|Extracting frames|RIFE v4.6",
        "",
        "20|" + kInterp + "|" + std::to_string(total) + " frames",
        "",
        "72|Encoding|",
        "",
        "done|Done \u2713|Saved: " + out_name + "",
    };
    int stage = -1;
    double last = 0;
    std::vector<int> seen(fixed.size(), 0);
    for (const auto& c : calls) {
        std::smatch m;
        int s = -1;
        double p = 0;
        for (std::size_t i = 0; i < fixed.size(); ++i) {
            if (!fixed[i].empty() && c == fixed[i]) s = static_cast<int>(i);
        }
        if (s < 0 && std::regex_match(c, m, extracting)) {
            s = 1, p = std::stod(m[1]);
            EXPECT_TRUE(p >= 3 && p <= 18) << c;
        } else if (s < 0 && std::regex_match(c, m, interpolating)) {
            s = 3, p = std::stod(m[1]);
            EXPECT_TRUE(p >= 20 && p <= 70) << c;
        } else if (s < 0 && std::regex_match(c, m, encoding)) {
            s = 5, p = std::stod(m[1]);
            EXPECT_TRUE(p >= 72.0 && p <= 99.0) << c;
        }
        ASSERT_GE(s, 0) << "unexpected report " << c;
        ASSERT_GE(s, stage) << "out of order: " << c;
        if (s != stage) last = 0;
        if (s % 2 == 1) {
            EXPECT_GE(p, last) << "progress went back: " << c;
            last = p;
        }
        stage = s;
        ++seen[s];
    }
    for (std::size_t i = 0; i < fixed.size(); i += 2) EXPECT_EQ(seen[i], 1) << fixed[i];
}

// The output: 120 fps, BT.709 tags, video as long as the source's video within one
// source frame, audio as long as the source's audio. The two streams of the source
// differ by the AAC encoder's padding to whole frames of 1024 samples, so video and
// audio of the output may differ by one source frame plus one such frame.
void expect_output(const fs::path& out, const fs::path& src, bool audio) {
    ASSERT_TRUE(fs::exists(out));
    const json probe = test::probe_json(out);
    const json source = test::probe_json(src);
    const json v = test::stream_of(probe, "video");
    const json sv = test::stream_of(source, "video");
    ASSERT_FALSE(v.is_null());
    EXPECT_EQ(v.value("r_frame_rate", ""), "120/1");
    EXPECT_NEAR(test::rate_value(v.value("avg_frame_rate", "0/1")), 120.0, 0.5);
    EXPECT_EQ(v.value("color_primaries", ""), "bt709");
    EXPECT_EQ(v.value("color_transfer", ""), "bt709");
    EXPECT_EQ(v.value("color_space", ""), "bt709");
    EXPECT_EQ(v.value("codec_name", ""), "h264");
    const double frame = 1.0 / test::rate_value(sv.value("r_frame_rate", "30/1"));
    const double vdur = number(v["duration"]);
    EXPECT_NEAR(vdur, number(sv["duration"]), frame) << "video plays at the wrong speed";
    const json a = test::stream_of(probe, "audio");
    if (audio) {
        ASSERT_FALSE(a.is_null());
        EXPECT_EQ(a.value("codec_name", ""), "aac");
        EXPECT_EQ(a.value("channels", 0), 2);
        const double aac_frame = 1024.0 / 44100;
        const double adur = number(a["duration"]);
        EXPECT_NEAR(adur, number(test::stream_of(source, "audio")["duration"]), aac_frame);
        EXPECT_NEAR(vdur, adur, frame + aac_frame) << "video and audio out of step";
    } else {
        EXPECT_TRUE(a.is_null());
    }
}

TEST_F(RifeRoute, ThirtyFpsClipWithAudioKeepsItsSpeedAt120) {
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 2.0, .rate = "30"});
    const auto calls = convert(src);

    expect_report_sequence(calls, 60, 240, "clip_ovri_120fps.mp4");
    expect_output(media / "clip_ovri_120fps.mp4", src, true);
    EXPECT_EQ(test::stream_of(test::probe_json(media / "clip_ovri_120fps.mp4"), "video").value("nb_frames", ""), "240");

    // The tool got the scratch folders, the full model path beside it, and a frame count
    // that fills two seconds at 120 fps.
    const auto args = tool_args();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], (tool_dir / RIFE_NAME).string());
    EXPECT_EQ(arg_after(args, "-m"), (tool_dir / RIFE_MODEL).string());
    EXPECT_EQ(arg_after(args, "-n"), "240");
    EXPECT_EQ(arg_after(args, "-s"), "2");
    EXPECT_NE(std::find(args.begin(), args.end(), "-x"), args.end());
    EXPECT_NE(arg_after(args, "-i").find("ovri_rife_"), std::string::npos);
    EXPECT_EQ(fs::path(arg_after(args, "-i")).filename(), "in");
    EXPECT_EQ(fs::path(arg_after(args, "-o")).filename(), "out");

    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4", "clip_ovri_120fps.mp4"}).empty());
}

TEST_F(RifeRoute, SixtyFpsClipDoublesItsFrames) {
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0, .rate = "60"});
    const auto calls = convert(src);
    expect_report_sequence(calls, 60, 120, "clip_ovri_120fps.mp4");
    expect_output(media / "clip_ovri_120fps.mp4", src, true);
    EXPECT_EQ(arg_after(tool_args(), "-n"), "120");
    EXPECT_FALSE(scratch_left());
}

TEST_F(RifeRoute, SilentSourceGivesVideoOnly) {
    const auto src = test::make_clip(media / "quiet.mp4", {.seconds = 1.0, .rate = "25", .audio = false});
    const auto calls = convert(src);
    EXPECT_EQ(calls.back(), "done|Done \u2713|Saved: quiet_ovri_120fps.mp4");
    expect_output(media / "quiet_ovri_120fps.mp4", src, false);
    EXPECT_EQ(arg_after(tool_args(), "-n"), "120");
    EXPECT_FALSE(scratch_left());
}

TEST_F(RifeRoute, WithoutTheModelFolderTheBareModelNameIsPassed) {
    fs::remove_all(tool_dir / RIFE_MODEL);
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0});
    const auto calls = convert(src);
    // Still this route (the tool alone is enough), and the name is left to the tool to
    // resolve from the working folder, where the stand-in finds no model.
    EXPECT_EQ(calls.front(), "3|Extracting frames|RIFE v4.6");
    EXPECT_EQ(arg_after(tool_args(), "-m"), "rife-v4.6");
    EXPECT_EQ(calls.back(), "failed|RIFE failed|Try turning off AI interpolation");
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4"}).empty());
}

TEST_F(RifeRoute, OtherRequestsDoNotTakeThisRoute) {
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0});
    for (const json& opts : {json{{"fps", "120"}, {"rife", false}}, json{{"fps", "60"}, {"rife", true}}}) {
        const auto calls = convert(src, opts);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "3|Encoding|Preparing") << opts.dump();
        EXPECT_EQ(calls.back(), "done|Done \u2713|Saved: clip_ovri_" +
                                    opts["fps"].get<std::string>() + "fps.mp4");
    }
    EXPECT_FALSE(fs::exists(args_file)) << "the tool ran";
}

TEST_F(RifeRoute, ToolExitingNonZeroFailsTheRoute) {
    configure("exit=3\n");
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0});
    const auto calls = convert(src);
    EXPECT_EQ(calls.back(), "failed|RIFE failed|Try turning off AI interpolation");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_final), 1);
    EXPECT_EQ(count_of(calls, "72|Encoding|"), 0);
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4"}).empty());
}

TEST_F(RifeRoute, ToolWritingNoImageFailsTheRoute) {
    configure("images=none\n");
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0});
    const auto calls = convert(src);
    EXPECT_EQ(calls.back(), "failed|RIFE failed|Try turning off AI interpolation");
    // It wrote files all the same, and they counted as progress.
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const auto& c) { return c.ends_with(" / 120 frames"); }),
              calls.end());
    EXPECT_FALSE(scratch_left());
}

// The list never starts a file it found unreadable; the job itself, handed one, fails
// at the extraction.
TEST_F(RifeRoute, UndecodableSourceExtractsNothing) {
    std::ofstream(media / "notes.mp4") << "just some text, not a video\n";
    ConversionOptions options;
    options.fps = "120";
    CurrentSource source(tool_paths.ffprobe);
    HardwareEncoderCheck hardware;
    ConversionJob job(tool_paths, events, source, hardware);
    ASSERT_TRUE(job.start((media / "notes.mp4").string(), options));
    const auto calls = wait_final();
    EXPECT_EQ(calls.front(), "3|Extracting frames|RIFE v4.6");
    EXPECT_EQ(calls.back(), "failed|Failed|No frames extracted");
    EXPECT_FALSE(fs::exists(args_file)) << "the tool ran";
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"notes.mp4"}).empty());
}

TEST_F(RifeRoute, FirstFrameNameThatIsNoNumberEndsWithTheJobsFailureReport) {
    configure("first_name=-bad\n");  // sorts before the numbered frames
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 1.0});
    const auto calls = convert(src);
    EXPECT_EQ(calls.back(), "failed|Encode failed|Unexpected frame name: -bad.jpg");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_final), 1);
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4"}).empty());
}

TEST_F(RifeRoute, NotEnoughTempSpaceStopsBeforeAnythingIsWritten) {
    // An hour of 4K with one picture every ten minutes: 6 pictures to extract, but
    // 432,000 frames at 120 fps, terabytes by the estimate, while the output itself
    // needs some 7 GB.
    const auto src = test::make_clip(media / "long.mp4",
                                     {.seconds = 3600, .width = 3840, .height = 2160, .rate = "1/600", .audio = false});
    const auto needed = rife::scratch_bytes_needed(3840, 2160, 3600, 1.0 / 600);
    const auto free = rife::free_bytes_at(tmp.path());
    ASSERT_TRUE(needed && free);
    if (*free >= *needed) GTEST_SKIP() << "the temp folder has room even for this";

    const auto calls = convert(src);
    ASSERT_EQ(calls.size(), 1u) << calls.front();
    if (calls[0].find("Not enough disk space in") != std::string::npos) {
        GTEST_SKIP() << "the disk has no room even for the output, which is checked first";
    }
    EXPECT_EQ(calls[0], "failed|Failed|Not enough free space for AI interpolation");
    EXPECT_FALSE(fs::exists(args_file));
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"long.mp4"}).empty());
}

// ---------- cancel ----------

TEST_F(RifeRoute, CancelDuringExtractionEndsTheRoute) {
    pace_ffmpeg();
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 2.0});
    start(src);
    wait_for_match(R"(\d+\|Extracting frames\|\d+ frames)");
    api->cancel();
    const auto calls = wait_final();

    EXPECT_EQ(calls.back(), "cancelled|Cancelled|Conversion stopped");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_final), 1);
    for (const auto& c : calls) EXPECT_EQ(c.find(kInterp), std::string::npos) << "interpolation started: " << c;
    EXPECT_FALSE(fs::exists(args_file)) << "the tool ran";
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4", "paced"}).empty());
}

TEST_F(RifeRoute, CancelDuringInterpolationEndsTheRoute) {
    configure("delay_ms=40\n");  // 240 frames: about ten seconds
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 2.0});
    start(src);
    wait_for_match("\\d+\\|" + kInterp + "\\|\\d+ / 240 frames");
    // Meanwhile the scratch folder is private to this user.
    int scratch_folders = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
        if (e.path().filename().string().rfind("ovri_rife_", 0) != 0) continue;
        ++scratch_folders;
#ifndef _WIN32  // Windows keeps it private by its access list
        EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    }
    EXPECT_EQ(scratch_folders, 1);
    api->cancel();
    const auto calls = wait_final();

    EXPECT_EQ(calls.back(), "cancelled|Cancelled|Conversion stopped");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_final), 1);
    EXPECT_EQ(count_of(calls, "72|Encoding|"), 0);
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4"}).empty());
}

TEST_F(RifeRoute, CancelDuringTheEncodeEndsTheRoute) {
    pace_ffmpeg();
    const auto src = test::make_clip(media / "clip.mp4", {.seconds = 2.0});
    start(src);
    wait_for_match(R"(\d+\.\d\|Encoding\|)");
    api->cancel();
    const auto calls = wait_final();

    EXPECT_EQ(calls.back(), "cancelled|Cancelled|Conversion stopped");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), is_final), 1);
    EXPECT_EQ(count_of(calls, "72|Encoding|"), 1);
    EXPECT_FALSE(scratch_left());
    EXPECT_TRUE(leftovers({"clip.mp4", "paced"}).empty()) << "an output or its temporary file stayed";
}

}  // namespace
