// Whole conversions through the start request: real ffmpeg on tiny generated clips,
// and a stand-in ffmpeg where a test needs a run that fails or takes its time.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "engine/conversion_job.h"
#include "engine/conversion_options.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "util/path_text.h"
#include "engine/platform/temp_paths.h"
#include "tests/support/event_recorder.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

using test::Report;

// A job's reports and its end.
struct JobRun {
    std::vector<Report> reports;
    JobOutcome outcome;
    test::Ending ending() const { return test::ending_of(outcome); }
};

class ConversionRun : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::EventRecorder events;
    ToolPaths tools = test::real_tools();
    std::string source_path;
    // Made on first use, with the tools the test has chosen by then.
    std::unique_ptr<CurrentSource> source;
    HardwareEncoderCheck hardware;
    std::unique_ptr<ConversionJob> job_;

    ConversionJob& job() {
        if (!job_) {
            source = std::make_unique<CurrentSource>(tools.ffprobe);
            job_ = std::make_unique<ConversionJob>(tools, events, *source, hardware);
        }
        return *job_;
    }
    void TearDown() override { job_.reset(); }

    bool start(const json& opts) { return job().start(source_path, read_options(opts)); }

    // Starts a job and waits for its end; its reports and outcome.
    JobRun convert(const json& opts) {
        const std::size_t reports_before = events.reports().size();
        const std::size_t ends_before = events.outcomes().size();
        EXPECT_TRUE(start(opts));
        EXPECT_TRUE(events.wait_for_ends(ends_before + 1));
        const auto reports = events.reports();
        const auto outcomes = events.outcomes();
        JobRun run{{reports.begin() + static_cast<long>(reports_before), reports.end()}, {}};
        if (outcomes.size() > ends_before) run.outcome = outcomes[ends_before];
        return run;
    }

    void wait_for_report(const Report& r) {
        ASSERT_TRUE(events.wait_for_report([&](const Report& x) { return x == r; })) << r;
    }

    std::string error_log() { return test::read_text(*private_temp_file("ovri_encode_error.log")); }

    // Files in the clip folder other than the source and the expected output.
    std::vector<std::string> leftovers(const std::set<std::string>& known) {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.path())) {
            if (!known.count(e.path().filename().string())) out.push_back(e.path().filename().string());
        }
        return out;
    }
};

const Report PREPARING{3, "Encoding", "Preparing"};

void expect_running_reports_in_band(const std::vector<Report>& reports, double lo, double hi) {
    double last = lo;
    for (const auto& r : reports) {
        if (r.phase != "Encoding" || !r.note.empty()) continue;
        EXPECT_GE(r.percent, lo) << r;
        EXPECT_LE(r.percent, hi) << r;
        EXPECT_GE(r.percent, last) << r;
        last = r.percent;
    }
}

}  // namespace

TEST_F(ConversionRun, DefaultOptionsGiveA60FpsH264FileBesideTheSource) {
    auto src = test::make_clip(dir / "clip.mov", {.seconds = 1.5, .rate = "30"});
    source_path = utf8_from_path(src);
    const auto run = convert(json::object());

    ASSERT_FALSE(run.reports.empty());
    EXPECT_EQ(run.reports.front(), PREPARING);
    EXPECT_EQ(run.ending(), test::done_saving("clip_ovri_60fps.mp4"));
    EXPECT_EQ(std::count(run.reports.begin(), run.reports.end(), PREPARING), 1);
    expect_running_reports_in_band(run.reports, 5, 99);

    const fs::path out = dir / "clip_ovri_60fps.mp4";
    EXPECT_EQ(run.outcome.output, utf8_from_path(out));
    EXPECT_EQ(run.outcome.bytes, fs::file_size(out));
    EXPECT_GT(run.outcome.seconds, 0);
    auto info = test::probe_json(out);
    auto v = test::stream_of(info, "video");
    auto a = test::stream_of(info, "audio");
    ASSERT_FALSE(v.is_null());
    ASSERT_FALSE(a.is_null());
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["level"], 42);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_DOUBLE_EQ(test::rate_value(v["r_frame_rate"]), 60.0);
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.5, 0.1);
    EXPECT_LT(test::mp4_box_offset(out, "moov"), test::mp4_box_offset(out, "mdat"));  // index first
    EXPECT_TRUE(leftovers({"clip.mov", "clip_ovri_60fps.mp4"}).empty());

    // The job has ended the moment its final report is out: a new start is accepted.
    EXPECT_TRUE(start(json::object()));
    EXPECT_TRUE(events.wait_for_ends(2));
}

// Names outside any one code page: on Windows each file call must take the UTF-16 name.
TEST_F(ConversionRun, AChosenFolderTakesTheOutputUnderItsUsualName) {
    auto src = test::make_clip(dir / "clip.mov", {.seconds = 1.0, .rate = "30"});
    source_path = utf8_from_path(src);
    test::TempDir elsewhere;
    const fs::path folder = elsewhere / "Vidéos d'été";
    fs::create_directory(folder);
    const auto run = convert({{"smooth", false}, {"outputFolder", utf8_from_path(folder)}});
    EXPECT_EQ(run.ending(), test::done_saving("clip_ovri_60fps.mp4"));
    EXPECT_EQ(run.outcome.output, utf8_from_path(folder / "clip_ovri_60fps.mp4"));
    EXPECT_TRUE(fs::is_regular_file(folder / "clip_ovri_60fps.mp4"));
    EXPECT_TRUE(leftovers({"clip.mov"}).empty());
    std::vector<fs::path> in_folder;
    for (auto& e : fs::directory_iterator(folder)) in_folder.push_back(e.path().filename());
    EXPECT_EQ(in_folder, std::vector<fs::path>{"clip_ovri_60fps.mp4"});
}

TEST_F(ConversionRun, AChosenFolderThatCannotTakeTheOutputFailsBeforeAnyEncoder) {
    auto src = test::make_clip(dir / "clip.mov", {.seconds = 0.5});
    source_path = utf8_from_path(src);
    const std::string gone = utf8_from_path(dir / "gone");
    const auto run = convert({{"outputFolder", gone}});
    EXPECT_EQ(run.ending(), test::failed("Encode failed", "The folder " + gone + " is not there any more"));
    EXPECT_TRUE(events.commands().empty());
}

TEST_F(ConversionRun, ASourceNamedOutsideTheCodePageConvertsBesideItself) {
    const fs::path folder = dir / path_from_utf8("Ferien \u00e4\u20ac \u52d5\u753b");
    fs::create_directory(folder);
    const std::string name = "clip \u00ff \u52d5\u753b";
    const auto src = test::make_clip(folder / path_from_utf8(name + ".mov"), {.seconds = 1.0});
    source_path = utf8_from_path(src);
    const auto run = convert(json::object());

    EXPECT_EQ(run.ending(), test::done_saving(name + "_ovri_60fps.mp4"));
    const fs::path out = folder / path_from_utf8(name + "_ovri_60fps.mp4");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_DOUBLE_EQ(test::rate_value(test::stream_of(test::probe_json(out), "video")["r_frame_rate"]), 60.0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "no leftover beside them";
}

// ffmpeg itself, except that its hardware encoder's test encode ends with exit_code
// (0: it works); every run is recorded in runs.txt.
fs::path ffmpeg_with_hardware_test(const test::TempDir& dir, int exit_code) {
    return test::install_standin("ffmpeg", dir / "tool",
                                 "record=" + (dir / "runs.txt").string() + "\nif_args=color=size=256x256\nexit=" +
                                     std::to_string(exit_code) + "\nend\nexec=" + test::real_ffmpeg());
}

// A source as fast as the asked rate goes the direct way: blended down to 120.
TEST_F(ConversionRun, H265WithGpuTriesNvencThenX265AndBlendsTo120) {
    auto src = test::make_clip(dir / "clip.mp4", {.seconds = 1, .rate = "120", .audio = false});
    tools.ffmpeg = ffmpeg_with_hardware_test(dir, 0).string();
    source_path = utf8_from_path(src);
    const auto run = convert({{"fps", 120}, {"codec", "h265"}, {"gpu", true}, {"rife", false}, {"bitrate", 12}});

    EXPECT_EQ(run.ending(), test::done_saving("clip_ovri_120fps.mp4"));
    EXPECT_EQ(std::count(run.reports.begin(), run.reports.end(), PREPARING), 2);
    const auto attempts = events.attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].encoder, "hevc_nvenc");
    EXPECT_FALSE(attempts[0].succeeded);
    EXPECT_FALSE(attempts[0].why.empty());
    EXPECT_EQ(attempts[1].encoder, "libx265");
    EXPECT_TRUE(attempts[1].succeeded);
    // One failed run, logged once: the hardware encoder (no GPU here), never hevc_mf.
    std::vector<std::string> commands;
    std::istringstream log(error_log());
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("CMD: ", 0) == 0) commands.push_back(line);
    }
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(commands[0].find(" -hwaccel auto -i "), std::string::npos);
    EXPECT_NE(commands[0].find(" -c:v hevc_nvenc "), std::string::npos);
    // The clip is untagged SD, so it counts as BT.601 and is converted before the blend.
    EXPECT_NE(commands[0].find(" -vf colorspace="), std::string::npos);
    EXPECT_NE(commands[0].find(",minterpolate=fps=120:mi_mode=blend:scd=0,setparams="), std::string::npos);

    auto info = test::probe_json(dir / "clip_ovri_120fps.mp4");
    auto v = test::stream_of(info, "video");
    EXPECT_EQ(v["codec_name"], "hevc");
    EXPECT_EQ(v["codec_tag_string"], "hvc1");
    EXPECT_EQ(v["profile"], "Main");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_DOUBLE_EQ(test::rate_value(v["r_frame_rate"]), 120.0);
    EXPECT_TRUE(test::stream_of(info, "audio").is_null());  // a silent source stays silent
}

// A hardware encoder that failed its test encode is never tried, whatever the page sent.
TEST_F(ConversionRun, H265WithGpuSkipsAHardwareEncoderThatFailedItsTest) {
    auto src = test::make_clip(dir / "clip.mp4", {.seconds = 1, .rate = "30", .audio = false});
    tools.ffmpeg = ffmpeg_with_hardware_test(dir, 1).string();
    source_path = utf8_from_path(src);
    const auto run = convert({{"codec", "h265"}, {"gpu", true}});

    EXPECT_EQ(run.ending(), test::done_saving("clip_ovri_60fps.mp4"));
    EXPECT_EQ(std::count(run.reports.begin(), run.reports.end(), PREPARING), 1);
    EXPECT_EQ(error_log(), "");
    for (const std::string& run : test::recorded_runs(dir / "runs.txt")) {
        if (run.find("color=size=256x256") == std::string::npos) {
            EXPECT_EQ(run.find("hevc_nvenc"), std::string::npos) << run;
        }
    }
    EXPECT_EQ(test::stream_of(test::probe_json(dir / "clip_ovri_60fps.mp4"), "video")["codec_name"], "hevc");
}

TEST_F(ConversionRun, ASourceWithoutVideoIsRefusedBeforeAnyEncoder) {
    auto src = test::make_clip(dir / "tone.m4a", {.seconds = 1, .video = false});
    source_path = utf8_from_path(src);
    const auto run = convert(json::object());
    EXPECT_TRUE(run.reports.empty());
    EXPECT_EQ(run.ending(), test::failed("Encode failed", "No video stream in this file"));
    EXPECT_EQ(run.outcome.output, "");
    EXPECT_TRUE(events.attempts().empty());
    EXPECT_FALSE(fs::exists(dir / "tone_ovri_60fps.mp4"));
}

TEST_F(ConversionRun, MissingFfmpegEndsTheJobAfterTheFirstAttempt) {
    auto src = test::make_clip(dir / "clip.mp4");
    tools.ffmpeg = (dir / "ffmpeg" / "bin" / "ffmpeg").string();
    source_path = utf8_from_path(src);
    const auto run = convert({{"codec", "h265"}, {"gpu", true}});
    EXPECT_EQ(run.reports, std::vector<Report>{PREPARING});
    EXPECT_EQ(run.ending(), test::failed("Encode failed", "Cannot start ffmpeg: not found"));
}

TEST_F(ConversionRun, AFailedRunKeepsTheEarlierOutputAndLeavesNoPartialFile) {
    auto src = test::make_clip(dir / "clip.mp4");
    std::ofstream(dir / "clip_ovri_60fps.mp4") << "earlier result";
    // Writes half a file where it is told to, then fails like ffmpeg does.
    tools.ffmpeg =
        test::install_standin("ffmpeg", dir / "tool", "output=partial\nerr=Conversion failed: it's broken\nexit=1").string();
    source_path = utf8_from_path(src);
    const auto run = convert({{"fps", "60"}});
    // Every character of the tool's message reaches the user, the apostrophe too.
    EXPECT_EQ(run.ending(), test::failed("Encode failed", "Conversion failed: it's broken"));
    EXPECT_EQ(test::read_text(dir / "clip_ovri_60fps.mp4"), "earlier result");
    EXPECT_TRUE(leftovers({"clip.mp4", "clip_ovri_60fps.mp4", "tool"}).empty());
}

// The disk fills while ffmpeg writes (another program took the space after the check
// before the run): the job fails with the cause, tries no other encoder, keeps the
// earlier output and leaves no partial file.
TEST_F(ConversionRun, ADiskThatFillsDuringTheRunFailsTheJobAndKeepsTheEarlierOutput) {
    test::SmallDisk disk("12m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto src = test::make_clip(disk / "clip.mp4", {.seconds = 2, .width = 640, .height = 480});
    std::ofstream(disk / "clip_ovri_60fps.mp4") << "earlier result";
    const fs::path filler = disk / "filler";
    // Fills the disk to within 150 KB, then runs the real ffmpeg.
    tools.ffmpeg =
        test::install_standin("ffmpeg", dir / "tool", "fill_disk=150:" + filler.string() + "\nexec=" + test::real_ffmpeg())
            .string();
    source_path = src.string();
    const auto run = convert(json::object());
    EXPECT_EQ(run.ending(), test::failed("Encode failed", "Not enough disk space in " + disk.path().string()));
    EXPECT_EQ(std::count(run.reports.begin(), run.reports.end(), PREPARING), 1)
        << "another encoder was tried on a full disk";
    EXPECT_EQ(test::read_text(disk / "clip_ovri_60fps.mp4"), "earlier result");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"clip.mp4", "clip_ovri_60fps.mp4", "filler"}));
}

TEST_F(ConversionRun, CancelStopsTheJobWithoutTryingFurtherEncoders) {
    auto src = test::make_clip(dir / "clip.mp4");
    // Its hardware encoder passes the test encode, so that there is a next encoder to not try.
    // Once "real" exists it is ffmpeg itself, for the job after this one.
    const fs::path real = dir / "real";
    tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool",
                                         "if_exists=" + real.string() + "\nexec=" + test::real_ffmpeg() +
                                             "\nend\nif_args=color=size=256x256\nexit=0\nend\nout=out_time_ms=0\nhang=1")
                       .string();
    source_path = utf8_from_path(src);
    // Frames repeated: the stand-in answers as the one encode of the direct route.
    ASSERT_TRUE(start({{"codec", "h265"}, {"gpu", true}, {"smooth", false}}));
    wait_for_report({5, "Encoding", ""});

    // One job at a time: a second start while this one runs is refused and reports nothing.
    const auto reports_before = events.reports().size();
    EXPECT_FALSE(start(json::object()));
    EXPECT_EQ(events.reports().size(), reports_before);

    job().cancel();
    ASSERT_TRUE(events.wait_for_ends(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a wrongly started next attempt
    EXPECT_EQ(events.count(PREPARING), 1);
    ASSERT_EQ(events.outcomes().size(), 1u);
    EXPECT_EQ(test::ending_of(events.outcomes()[0]), test::cancelled());
    EXPECT_TRUE(leftovers({"clip.mp4", "tool"}).empty());
    EXPECT_EQ(error_log(), "");  // a stop is no ffmpeg failure

    // After the job, cancel has nothing to stop, and a new job may start.
    job().cancel();
    std::ofstream(real.string()).put('\n');
    EXPECT_EQ(convert(json::object()).ending(), test::done_saving("clip_ovri_60fps.mp4"));
}

// ffmpeg blocked reading a stalled source ignores SIGTERM: the stop plan kills it, and
// the job still ends with its one report and leaves no process behind.
TEST_F(ConversionRun, CancelKillsAToolThatIgnoresTheStopRequest) {
    auto src = test::make_clip(dir / "clip.mp4");
    const fs::path record = dir / "record.txt";
    tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool", "ignore_term=1\nrecord=" + record.string() +
                                                              "\nprogress=1\nhang=1\n")
                 .string();
    source_path = utf8_from_path(src);
    ASSERT_TRUE(start({{"smooth", false}}));
    wait_for_report({99, "Encoding", ""});  // its one progress block is out
    const pid_t pid = std::stoi(test::read_text(record));

    job().cancel();
    ASSERT_TRUE(events.wait_for_ends(1, std::chrono::seconds(10)));
    ASSERT_EQ(events.outcomes().size(), 1u);
    EXPECT_EQ(test::ending_of(events.outcomes()[0]), test::cancelled());
    EXPECT_FALSE(test::process_running(pid)) << "the stand-in is still running";
    EXPECT_TRUE(leftovers({"clip.mp4", "tool", "record.txt"}).empty());
}

// A query of a stalled file would wait out its 20 s limit; a cancel kills it at once.
TEST_F(ConversionRun, CancelDuringTheMediaQueriesEndsTheJobAtOnce) {
    auto src = test::make_clip(dir / "clip.mp4");
    tools.ffprobe = test::install_standin("ffmpeg", dir / "tool", "hang=1", "ffprobe").string();
    source_path = utf8_from_path(src);
    ASSERT_TRUE(start(json::object()));
    // The query is running once its command has started.
    ASSERT_TRUE(events.wait_for([](const test::EventRecorder& r) { return !r.commands().empty(); }));
    job().cancel();
    ASSERT_TRUE(events.wait_for_ends(1, std::chrono::seconds(10)));
    EXPECT_EQ(test::ending_of(events.outcomes().back()), test::cancelled());
}

TEST_F(ConversionRun, RealFfmpegStoppedMidRunLeavesNoOutput) {
    auto src = test::make_clip(dir / "clip.mp4", {.seconds = 4, .width = 640, .height = 480, .rate = "30"});
    source_path = utf8_from_path(src);
    // Making in-between frames for 120 fps is slow enough to be caught running.
    ASSERT_TRUE(start({{"fps", "120"}, {"rife", false}}));
    wait_for_report(PREPARING);
    ASSERT_TRUE(events.wait_for([](const test::EventRecorder& r) { return r.reports().size() >= 2; }));
    job().cancel();
    ASSERT_TRUE(events.wait_for_ends(1));
    EXPECT_EQ(test::ending_of(events.outcomes().back()), test::cancelled());
    EXPECT_TRUE(leftovers({"clip.mp4"}).empty());
}

TEST_F(ConversionRun, CancelWithoutAJobDoesNothing) {
    job().cancel();
    EXPECT_TRUE(events.reports().empty());
    EXPECT_TRUE(events.outcomes().empty());
}
