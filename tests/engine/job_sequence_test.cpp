// The job's order of steps with scripted children instead of processes: which encoders
// it tries in which order, when it stops trying, and where a cancel lands. No timing
// is involved: each scripted encode fails at once, and the cancel is made at the exact
// step under test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "tests/support/event_recorder.h"
#include "tests/support/scripted_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

class JobSequence : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::EventRecorder events;
    ToolPaths tools = test::real_tools();
    CurrentSource source{tools.ffprobe};
    HardwareEncoderCheck hardware;
    test::ScriptedRunner runner;
    std::unique_ptr<ConversionJob> job;
    fs::path src;

    void SetUp() override {
        // A source whose probe is already kept, so the job runs no query of its own.
        src = dir / "clip.mp4";
        std::ofstream(src) << "not read: the probe below describes it";
        MediaInfo info;
        info.readable = info.has_video = info.has_audio = true;
        info.width = 640;
        info.height = 360;
        info.duration = 1.0;
        info.file_size = fs::file_size(src);
        info.modified = fs::last_write_time(src);
        source.set(src.string());
        ASSERT_TRUE(source.keep(src.string(), info));
    }

    // Every hardware encoder passes the session's test encode.
    void hardware_works() {
        tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool", "").string();
    }

    // Runs one job to its end; its one outcome.
    test::Ending run_job(const ConversionOptions& options) {
        job = std::make_unique<ConversionJob>(tools, events, source, hardware, runner);
        EXPECT_TRUE(job->start(src.string(), options));
        EXPECT_TRUE(events.wait_for_ends(1));
        job->stop_and_join();
        const auto outcomes = events.outcomes();
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? test::Ending{} : test::ending_of(outcomes.back());
    }

    // The encoders tried, each with whether it gave a whole output and why not.
    std::vector<std::string> attempts() const {
        std::vector<std::string> out;
        for (const auto& a : events.attempts()) out.push_back(a.encoder + ": " + (a.succeeded ? "whole" : a.why));
        return out;
    }

    const test::Report preparing{3, "Encoding", "Preparing"};
};

TEST_F(JobSequence, EveryFallbackIsTriedInOrderAndTheLastErrorIsTold) {
    hardware_works();
    runner.end_for = [](const std::string& encoder) { return test::ScriptedEnd{1, "Unknown encoder '" + encoder + "'\n"}; };
    const auto ending = run_job({.fps = "60", .codec = "h265", .gpu = true, .smooth = false});

    EXPECT_EQ(runner.encoders(), (std::vector<std::string>{"hevc_nvenc", "libx265", "hevc_mf"}));
    const auto commands = runner.commands();
    EXPECT_EQ(test::ScriptedRunner::value_after(commands[0], "-hwaccel"), "auto") << "nvenc decodes on the card too";
    EXPECT_EQ(test::ScriptedRunner::value_after(commands[1], "-hwaccel"), "");
    EXPECT_EQ(events.commands(), commands) << "every command is told as it starts";
    EXPECT_EQ(events.count(preparing), 3);
    EXPECT_EQ(attempts(), (std::vector<std::string>{"hevc_nvenc: Unknown encoder 'hevc_nvenc'",
                                                    "libx265: Unknown encoder 'libx265'",
                                                    "hevc_mf: Unknown encoder 'hevc_mf'"}));
    EXPECT_EQ(ending, test::failed("Encode failed", "Unknown encoder 'hevc_mf'"));
}

TEST_F(JobSequence, AFailedWriteEndsTheFallbacks) {
    hardware_works();
    runner.end_for = [](const std::string&) {
        return test::ScriptedEnd{1, "Error writing trailer of out.mp4: No space left on device\n"};
    };
    const auto ending = run_job({.fps = "60", .codec = "h265", .gpu = true, .smooth = false});

    EXPECT_EQ(runner.encoders(), (std::vector<std::string>{"hevc_nvenc"})) << "no other encoder can write either";
    EXPECT_EQ(ending, test::failed("Encode failed", "Not enough disk space in " + dir.path().string()));
}

TEST_F(JobSequence, ACancelBetweenAttemptsStartsNoFurtherEncoder) {
    hardware_works();
    runner.end_for = [](const std::string& encoder) { return test::ScriptedEnd{1, "Unknown encoder '" + encoder + "'\n"}; };
    // The first attempt has ended; the user cancels before the job moves on.
    runner.after_attempt = [this](int attempt) {
        if (attempt == 1) job->cancel();
    };
    const auto ending = run_job({.fps = "60", .codec = "h265", .gpu = true, .smooth = false});

    EXPECT_EQ(runner.encoders(), (std::vector<std::string>{"hevc_nvenc"}));
    EXPECT_EQ(ending, test::cancelled());
}

}  // namespace
