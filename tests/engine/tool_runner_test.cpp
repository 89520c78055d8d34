// One ffmpeg run: progress mapping and throttling, error capture and the error log.
// A stand-in ffmpeg prints chosen progress and error lines.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>

#include "engine/child_slot.h"
#include "engine/platform/temp_paths.h"
#include "engine/tool_runner.h"
#include "tests/support/event_recorder.h"
#include "util/text_utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

TEST(ProgressLines, OutputTimeOfALine) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"out_time_ms=1500000", 1.5},
        {"out_time_ms= 2000000 ", 2.0},
        {"out_time_ms=", 0.0},
        {"out_time_ms=-9223372036854775807", 0.0},
        {"out_time_ms=N/A", std::nullopt},
        {"out_time_ms=1.5", std::nullopt},
        {"out_time_us=1500000", std::nullopt},
        {"frame=12", std::nullopt},
        {"progress=end", std::nullopt},
    };
    for (const auto& [line, t] : cases) EXPECT_EQ(output_time_of(line), t) << line;
}

TEST(ProgressLines, MappingStaysInItsBand) {
    const std::tuple<double, double, double> cases[] = {
        // output time, duration, percentage in the band 5..99
        {0, 10, 5.0}, {5, 10, 52.0}, {10, 10, 99.0}, {25, 10, 99.0}, {3, 0, 5.0}};
    for (const auto& [t, dur, pct] : cases) EXPECT_DOUBLE_EQ(map_progress(t, dur, 5, 99), pct);
    EXPECT_DOUBLE_EQ(map_progress(1, 4, 72, 99), 78.75);
}

TEST(ErrorLine, LastNonBlankLineCutTo120) {
    const std::string long_line(130, 'e');
    const std::pair<std::string, std::string> cases[] = {
        {"first\nsecond\n\n  \n", "second"},
        {"first\n  indented last  \r\n", "  indented last"},
        {"", ""},
        {" \n\t\n", ""},
        {"x\n" + long_line + "\n", long_line.substr(0, 120)},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(last_error_line(text), line);
}

class ToolRunner : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::EventRecorder events;
    ChildSlot slot;

    // The reports so far as shown: "percent|phase|note", the percent with one decimal.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& r : events.reports()) out.push_back(format_fixed(r.percent, 1) + "|" + r.phase + "|" + r.note);
        return out;
    }

    FfmpegRun run(const std::vector<std::string>& cmd, double duration, const std::string& note = "", double lo = 5,
                  double hi = 99) {
        return run_ffmpeg(slot, events, cmd, {duration, "Encoding", note, lo, hi});
    }

    // A stand-in that runs the given steps; the steps of a second call replace the first's.
    std::string tool(const std::string& steps) { return test::install_standin("ffmpeg", dir / "tool", steps).string(); }
    std::string error_log() { return test::read_text(*private_temp_file("ovri_encode_error.log")); }
};

TEST_F(ToolRunner, ReportsAreThrottledButTheFirstIsAlwaysSent) {
    // A burst of lines arrives within far less than 0.12 s; a pause separates the last.
    auto ffmpeg = tool(
        "out=frame=1\\nout_time_ms=N/A\\nout_time_ms=-9223372036854775807\\nout_time_ms=1000000\\n"
        "out_time_ms=2000000\\nout_time_ms=3000000\n"
        "sleep_ms=500\n"
        "out=out_time_ms=5000000\n"
        "out=out_time_ms=\n");
    EXPECT_TRUE(run({ffmpeg}, 10).ok);
    EXPECT_EQ(shown(), (std::vector<std::string>{"5.0|Encoding|", "52.0|Encoding|"}));
    EXPECT_EQ(error_log(), "");  // a successful run logs nothing
}

TEST_F(ToolRunner, UnmeasuredDurationReportsTheLowEnd) {
    auto ffmpeg = tool("out=out_time_ms=4000000\nsleep_ms=300\nout=out_time_ms=9000000");
    EXPECT_TRUE(run({ffmpeg}, 0, "n", 72, 99).ok);
    EXPECT_EQ(shown(), (std::vector<std::string>{"72.0|Encoding|n", "72.0|Encoding|n"}));
}

TEST_F(ToolRunner, AFailedRunKeepsItsLastErrorLineAndLogsOneRecord) {
    auto ffmpeg = tool("err=noise\nerr=Unknown encoder 'hevc_mf'\nerr= \nexit=1");
    const FfmpegRun failed = run({ffmpeg, "-c:v", "hevc_mf"}, 10);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Unknown encoder 'hevc_mf'");
    EXPECT_EQ(error_log(), "CMD: " + ffmpeg + " -c:v hevc_mf\nnoise\nUnknown encoder 'hevc_mf'\n \n\n---\n");

    // A blank failure leaves no error line.
    auto blank = tool("err=   \nexit=3");
    const FfmpegRun blank_run = run({blank}, 10);
    EXPECT_FALSE(blank_run.ok);
    EXPECT_EQ(blank_run.error, "");
    const std::string log = error_log();
    EXPECT_NE(log.find("CMD: " + blank + "\n   \n\n---\n"), std::string::npos) << log;
}

TEST_F(ToolRunner, ALogRecordHoldsAtMost4000CharactersOfErrorOutput) {
    std::string steps;
    for (int i = 0; i < 300; ++i) steps += "err=error line number " + std::to_string(i) + "\n";
    auto ffmpeg = tool(steps + "exit=1");
    const FfmpegRun failed = run({ffmpeg}, 10);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "error line number 299");
    const std::string log = error_log();
    const std::string head = "CMD: " + ffmpeg + "\n";
    ASSERT_EQ(log.rfind(head, 0), 0u);
    const std::string captured = log.substr(head.size(), log.size() - head.size() - 5);  // less "\n---\n"
    EXPECT_EQ(captured.size(), 4000u);
    EXPECT_EQ(captured.substr(captured.size() - 22), "error line number 299\n");
}

// ffmpeg for Windows ends its lines with CR LF.
TEST_F(ToolRunner, LinesEndingInCrLfReadAsTheirText) {
    auto ffmpeg = tool("out=out_time_ms=1000000\r\nsleep_ms=300\nout=out_time_ms=6000000\r\nerr=bad thing\r\nerr= \r\nexit=1");
    const FfmpegRun failed = run({ffmpeg}, 10);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "bad thing");
    EXPECT_EQ(shown(), (std::vector<std::string>{"14.4|Encoding|", "61.4|Encoding|"}));
}

TEST_F(ToolRunner, AToolThatCannotStartIsAFailureThatLeavesTheRunner) {
    EXPECT_THROW(run({(dir / "missing-ffmpeg").string()}, 10), SpawnError);
}

#ifndef _WIN32  // a link planted by another user: POSIX owners and links
TEST_F(ToolRunner, WithoutAPrivateTempFolderTheRunGoesOn) {
    // Another user's link where the private folder should be: refused, nothing is written there.
    test::TempDir elsewhere;
    fs::remove_all(tmp.path() / ("ovri-" + std::to_string(getuid())));
    fs::create_directory_symlink(elsewhere.path(), tmp.path() / ("ovri-" + std::to_string(getuid())));
    EXPECT_EQ(private_temp_dir(), std::nullopt);
    auto ffmpeg = tool("out=out_time_ms=1000000\nerr=bad thing\nexit=1");
    const FfmpegRun failed = run({ffmpeg}, 2);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "bad thing");  // kept in memory, not read back from a file
    EXPECT_EQ(shown(), std::vector<std::string>{"52.0|Encoding|"});
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}
#endif
