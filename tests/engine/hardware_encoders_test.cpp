// Which hardware encoders the program offers: the test encode itself on real ffmpeg,
// stand-in ffmpegs whose hardware encoder works, fails or hangs, and the page's answer.
#include <gtest/gtest.h>

#include "shell/api.h"
#include "engine/hardware_encoders.h"
#include "engine/platform/process.h"
#include "tests/support/event_recorder.h"
#include "tests/support/scripted_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

// An ffmpeg whose hevc_nvenc test encode runs the steps nvenc_test; every run is recorded.
fs::path fake_ffmpeg(const test::TempDir& dir, const std::string& nvenc_test, const fs::path& record) {
    return test::install_standin("ffmpeg", dir / "tool",
                                 "record=" + record.string() + "\nif_args=-c:v hevc_nvenc\n" + nvenc_test +
                                     "\nend\nerr=Unknown encoder\nexit=1");
}

}  // namespace

// The test encode is a valid command: a software encoder passes it, so a failure of a
// hardware encoder is the encoder's own.
TEST(HardwareEncoders, TheTestEncodeSucceedsOnlyWithAnEncoderThatOpens) {
    const struct {
        std::string encoder;
        bool works;
    } cases[] = {{"libx265", true}, {"libx264", true}, {"no_such_encoder", false}};
    for (const auto& c : cases) {
        ChildSpec launch;
        launch.argv = test_encode_command(test::real_ffmpeg(), c.encoder);
        const auto done = start_child(launch)->communicate(std::chrono::seconds(60));
        ASSERT_TRUE(done) << c.encoder;
        EXPECT_EQ(done->exit_code == 0, c.works) << c.encoder;
    }
}

TEST(HardwareEncoders, OnlyEncodersWhoseTestPassedWithinTheLimitCount) {
    test::TempDir dir;
    const struct {
        std::string nvenc_test;
        std::vector<std::string> working;
    } cases[] = {
        {"exit=0", {"hevc_nvenc"}},
        {"err=Cannot load libcuda.so.1\nexit=1", {}},
        {"hang=1", {}},  // a device that never answers
    };
    for (const auto& c : cases) {
        const auto ffmpeg = fake_ffmpeg(dir, c.nvenc_test, dir / "record.txt");
        EXPECT_EQ(working_hardware_encoders(ffmpeg.string(), std::chrono::milliseconds(1500)), c.working)
            << c.nvenc_test;
    }
    EXPECT_TRUE(working_hardware_encoders((dir / "missing").string(), std::chrono::seconds(5)).empty());
}

// The check's own judgement, with scripted test encodes: only an exit code of 0 within
// the limit counts. The runs share one limit, so a check whose runs never end returns
// about when that limit has passed.
TEST(HardwareEncoders, AScriptedTestEncodeCountsOnlyWhenItExitsZeroInTime) {
    using test::ScriptedEnd;
    const ScriptedEnd works{0};
    const ScriptedEnd fails{1, "Cannot load libcuda.so.1"};
    const ScriptedEnd cannot_start{.cannot_start = true};
    const ScriptedEnd never_ends{.never_ends = true};
    const struct {
        std::string name;
        ScriptedEnd nvenc, mf;
        std::vector<std::string> working;
    } cases[] = {
        {"both work", works, works, {"hevc_nvenc", "hevc_mf"}},
        {"nvenc works", works, fails, {"hevc_nvenc"}},
        {"nvenc fails", fails, works, {"hevc_mf"}},
        {"nvenc cannot start", cannot_start, works, {"hevc_mf"}},
        {"nvenc never ends", never_ends, works, {"hevc_mf"}},
        {"neither ends", never_ends, never_ends, {}},
        {"no ffmpeg", cannot_start, cannot_start, {}},
    };
    for (const auto& c : cases) {
        test::ScriptedRunner runner;
        runner.end_for = [&c](const std::string& encoder) { return encoder == "hevc_nvenc" ? c.nvenc : c.mf; };
        EXPECT_EQ(working_hardware_encoders("ffmpeg", std::chrono::milliseconds(300), runner), c.working) << c.name;
        EXPECT_EQ(runner.encoders(), hardware_encoder_names()) << c.name << ": every encoder is tried once";
    }
}

// One check for the session, through the runner it was given.
TEST(HardwareEncoders, TheSessionsCheckRunsItsTestEncodesOnce) {
    test::ScriptedRunner runner;
    runner.end_for = [](const std::string& encoder) { return test::ScriptedEnd{encoder == "hevc_mf" ? 0 : 1}; };
    HardwareEncoderCheck check(runner);
    EXPECT_EQ(check.working("ffmpeg"), std::vector<std::string>{"hevc_mf"});
    EXPECT_EQ(check.working("ffmpeg"), std::vector<std::string>{"hevc_mf"});
    EXPECT_EQ(runner.commands().size(), hardware_encoder_names().size());
    for (const auto& command : runner.commands()) EXPECT_EQ(command.front(), "ffmpeg");
}

TEST(HardwareEncoders, AConversionTriesOnlyHardwareEncodersThatWork) {
    const std::vector<std::string> attempts{"hevc_nvenc", "libx265", "hevc_mf"};
    const struct {
        std::vector<std::string> working;
        std::vector<std::string> usable;
    } cases[] = {
        {{}, {"libx265"}},
        {{"hevc_nvenc"}, {"hevc_nvenc", "libx265"}},
        {{"hevc_mf"}, {"libx265", "hevc_mf"}},
        {{"hevc_nvenc", "hevc_mf"}, attempts},
    };
    for (const auto& c : cases) EXPECT_EQ(usable_attempts(attempts, c.working), c.usable);
    EXPECT_EQ(usable_attempts({"libx264"}, {}), std::vector<std::string>{"libx264"});
}

// The page's operation: checked once for the session, with the reason when none works.
TEST(HardwareEncoders, ThePageHearsWhatWorksFromOneCheck) {
    test::TempDir dir;
    const struct {
        std::string nvenc_test;
        json reply;
    } cases[] = {
        {"exit=0", {{"available", {"hevc_nvenc"}}}},
        {"exit=1", {{"available", json::array()}, {"reason", "No hardware encoder works here"}}},
    };
    for (const auto& c : cases) {
        const fs::path record = dir / ("record-" + c.nvenc_test.substr(5) + ".txt");
        ToolPaths tools = test::real_tools();
        tools.ffmpeg = fake_ffmpeg(dir, c.nvenc_test, record).string();
        Api api(tools);
        EXPECT_EQ(api.hardware_encoders(), c.reply);
        EXPECT_EQ(api.hardware_encoders(), c.reply);
        EXPECT_EQ(test::recorded_runs(record).size(), hardware_encoder_names().size()) << "one test per encoder";
    }
}

// A job tries the hardware encoder first only where its test encode passed.
TEST(HardwareEncoders, AJobTriesOnlyAHardwareEncoderThatWorks) {
    for (const int nvenc_exit : {0, 1}) {
        test::ScriptedRunner runner;
        runner.end_for = [nvenc_exit](const std::string& encoder) {
            return test::ScriptedEnd{encoder == "hevc_nvenc" ? nvenc_exit : 1};
        };
        test::EventRecorder events;
        const ToolPaths tools = test::real_tools();
        CurrentSource source(tools.ffprobe);
        HardwareEncoderCheck hardware(runner);
        ConversionJob job(tools, events, source, hardware);
        EXPECT_EQ(job.encoders_to_try("h265", true).front(), nvenc_exit == 0 ? "hevc_nvenc" : "libx265");
    }
}
