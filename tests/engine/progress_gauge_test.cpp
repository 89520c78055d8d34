// How far a run has come when the source's stated length may be wrong: the rule on
// made-up readings, and real ffmpeg runs over a large file whose length is wrong or
// missing.
#include "engine/progress_gauge.h"

#include <gtest/gtest.h>

#include "engine/child_slot.h"
#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/tool_runner.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

struct Reading {
    double seconds;
    std::optional<std::uint64_t> bytes;
    double share;  // what the gauge says after it
};

TEST(ProgressGauge, Readings) {
    struct Row {
        const char* what;
        double length;
        std::uint64_t source_bytes;
        std::vector<Reading> readings;
    };
    const Row rows[] = {
        {"an honest length goes by time", 100, 400 * MiB,
         {{10, 50 * MiB, 0.1}, {50, 180 * MiB, 0.5}, {100, 400 * MiB, 1.0}}},
        {"a varying bit rate stays with time", 100, 400 * MiB,
         {{20, 140 * MiB, 0.2}, {60, 200 * MiB, 0.6}, {90, 390 * MiB, 0.9}}},
        {"the system does not say what was read", 100, 400 * MiB, {{10, std::nullopt, 0.1}, {150, std::nullopt, 1.0}}},
        {"a claim far too long: the bytes tell", 3600, 400 * MiB,
         {{1, 10 * MiB, 1.0 / 3600}, {4, 200 * MiB, 0.5}, {8, 400 * MiB, 0.99}}},
        {"a claim too short: the bytes tell once the output passes it", 10, 400 * MiB,
         {{5, 180 * MiB, 0.5}, {12, 250 * MiB, 0.625}, {20, 380 * MiB, 0.95}}},
        {"a claim far too short: the bytes tell from the first reading", 10, 400 * MiB,
         {{4, 10 * MiB, 0.025}, {8, 40 * MiB, 0.1}, {20, 200 * MiB, 0.5}}},
        {"no length: the bytes tell", 0, 400 * MiB, {{1, 40 * MiB, 0.1}, {9, 360 * MiB, 0.9}}},
        {"no length and a small file: nothing tells", 0, 4 * MiB, {{1, 4 * MiB, 0}, {9, 4 * MiB, 0}}},
        {"a small file read at once still goes by time", 10, 4 * MiB, {{1, 4 * MiB, 0.1}, {5, 4 * MiB, 0.5}}},
        {"a small file past its claim stays at the end", 1, 4 * MiB, {{2, 4 * MiB, 1.0}}},
        {"never backwards", 100, 0, {{50, std::nullopt, 0.5}, {0, std::nullopt, 0.5}, {-1, std::nullopt, 0.5}}},
        {"a system that counts no bytes read goes by time", 100, 400 * MiB, {{10, 0, 0.1}, {150, 0, 1.0}}},
    };
    for (const auto& r : rows) {
        ProgressGauge gauge(r.length, r.source_bytes);
        for (std::size_t i = 0; i < r.readings.size(); ++i) {
            const auto& reading = r.readings[i];
            EXPECT_NEAR(gauge.share(reading.seconds, reading.bytes), reading.share, 1e-3) << r.what << ", reading " << i;
        }
    }
}

TEST(ProgressInBand, StaysWithinTheBand) {
    EXPECT_EQ(progress_in_band(0, 5, 99), 5);
    EXPECT_EQ(progress_in_band(0.5, 5, 99), 52);
    EXPECT_EQ(progress_in_band(1, 5, 99), 99);
    EXPECT_EQ(progress_in_band(2, 5, 99), 99);
    EXPECT_EQ(progress_in_band(-1, 5, 99), 5);
    EXPECT_EQ(progress_in_band(std::nan(""), 5, 99), 5);
}

// Not on Windows builds: under wine, the read counters of another process stay at 0.
#ifndef _WIN32
// Forty seconds of raw pictures (35 MB) in a Matroska file written as a live stream: no
// length, no index. Each run states a length for it (none, far too long, far too short,
// the true one); ffmpeg reads it to the end and progress comes to the end with it.
fs::path make_live_file(const fs::path& src) {
    const auto made = test::run_tool({test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=30", "-t", "40", "-c:v", "rawvideo", "-pix_fmt",
                                      "yuv420p", "-allow_raw_vfw", "1", "-live", "1", src.string()});
    EXPECT_TRUE(made.ok) << made.output;
    EXPECT_GE(fs::file_size(src), READ_AHEAD_BYTES);
    return src;
}

TEST(ProgressGaugeRun, AWrongOrMissingLengthStillEndsNearTheEnd) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path src = make_live_file(dir / "live.mkv");
    const auto bytes = fs::file_size(src);
    const double lengths[] = {0, 3600, 4, 40};
    for (const double length : lengths) {
        test::EventRecorder events;
        ChildSlot slot;
        const FfmpegRun run = run_ffmpeg(slot, events,
                                         {test::real_ffmpeg(), "-v", "error", "-i", src.string(), "-progress", "pipe:1",
                                          "-nostats", "-f", "null", "-"},
                                         {length, "Encoding", "", 5, 99, bytes});
        ASSERT_TRUE(run.ok) << run.error;
        const auto reports = events.reports();
        ASSERT_FALSE(reports.empty()) << length;
        EXPECT_GT(reports.back().percent, 90) << "stated " << length;
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].percent, reports[i - 1].percent) << "went back, stated " << length;
    }
}

// The in-between frames route counts the frames it writes: over a source without a
// length it goes by what its decoder has read.
TEST(ProgressGaugeRun, TheMotionRouteOverASourceWithoutALengthMovesOn) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path src = make_live_file(dir / "live.mkv");
    const ToolPaths tools = test::real_tools();
    ASSERT_EQ(probe_media(tools.ffprobe, src.string()).duration, 0) << "the file states a length";
    test::EventRecorder events;
    CurrentSource current(tools.ffprobe);
    current.set(src.string());
    HardwareEncoderCheck hardware;
    ConversionJob job(tools, events, current, hardware);
    ConversionOptions options;
    options.gpu = false;
    ASSERT_TRUE(job.start(src.string(), options));
    ASSERT_TRUE(events.wait_for_ends(1, std::chrono::minutes(10)));
    job.stop_and_join();
    ASSERT_EQ(events.outcomes().front().end, JobEnd::done) << events.outcomes().front().note;
    double furthest = 0;
    for (const auto& r : events.reports()) {
        if (r.phase == "Encoding") furthest = std::max(furthest, r.percent);
    }
    EXPECT_GT(furthest, 50) << "stayed where an unknown length leaves it";
}
#endif

}  // namespace
