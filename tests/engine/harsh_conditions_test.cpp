// What a harsh machine does to a conversion, with real ffmpeg and real files: a folder
// made read-only mid-run, a source header that lies about its length, a very long
// source name, an output name held by a folder, a source that never delivers a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "engine/leftovers.h"
#include "engine/output_file.h"
#include "engine/platform/process.h"
#include "shell/api.h"
#include "tests/support/small_disk.h"
#include "tests/support/event_recorder.h"
#include "tests/support/lying_header.h"
#include "tests/support/test_support.h"
#include "util/path_text.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

using test::is_final;

class HarshConditions : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::PageCapture page;
    test::EventRecorder events;
    ToolPaths tools = test::real_tools();
    test::LazyApi api{tools, page, &events};

    // Starts a job and waits for its end, which comes back.
    test::Ending convert(const json& opts) {
        const std::size_t before = events.outcomes().size();
        EXPECT_EQ(api->start_encode(opts), json({{"ok", true}}));
        EXPECT_TRUE(events.wait_for_ends(before + 1));
        const auto outcomes = events.outcomes();
        return outcomes.size() > before ? test::ending_of(outcomes[before]) : test::Ending{};
    }

    static std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(utf8_from_path(e.path().filename()));
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool has_partial(const fs::path& folder) {
        const auto names = names_in(folder);
        return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".part.mp4"); });
    }
};

[[maybe_unused]] bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// The header claims ten minutes; ffmpeg reads the two seconds there are to the end.
// The output is whole and kept, and the note gives its real length.
TEST_F(HarshConditions, ASourceWhoseHeaderClaimsFarMoreThanItHoldsKeepsItsWholeOutput) {
    const fs::path src = dir / "lying.mkv";
    auto make = start_child({{test::real_ffmpeg(), "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30",
                              "-t", "2", "-c:v", "libx264", "-y", utf8_from_path(src)},
                             StdoutMode::Discard,
                             StderrMode::Tail});
    ASSERT_EQ(make->wait(), 0) << make->stderr_tail();
    test::claim_length(src, 600);
    api->choose_source(utf8_from_path(src));
    EXPECT_EQ(convert(json::object()),
              test::done_saving("lying_ovri_60fps.mp4 (2.0 s long; its header claimed 600.0 s)"));
    const json out = test::probe_json(dir / "lying_ovri_60fps.mp4");
    EXPECT_NEAR(std::stod(out["format"].value("duration", "0")), 2.0, 0.1);
}

// A hundred hours claimed for two seconds: the page is told two seconds, the size
// estimate is for two seconds, and Start at a fixed bit rate is not refused for want of
// the hundreds of gigabytes the claim would need.
TEST_F(HarshConditions, ASourceWhoseHeaderClaimsHoursIsMeasuredByWhatItHolds) {
    const fs::path src = test::make_clip(dir / "lying.mkv", {.seconds = 2});
    test::claim_length(src, 360000);
    const json chosen = api->choose_source(utf8_from_path(src));
    EXPECT_NEAR(chosen.value("duration", 0.0), 2.0, 0.1) << chosen;
    const json fixed_rate{{"rate", "bitrate"}, {"bitrate", 20}};
    const json estimate = api->size_estimate(fixed_rate);
    ASSERT_TRUE(estimate.contains("bytes")) << estimate;
    EXPECT_LT(estimate["bytes"].get<double>(), 100e6) << "an estimate for the claimed length";
    EXPECT_EQ(convert(fixed_rate),
              test::done_saving("lying_ovri_60fps.mp4 (2.0 s long; its header claimed 360000.0 s)"));
}

// A 250-byte source name (two-byte characters, so that a cut could split one):
// the output name is shortened to fit 255 bytes, keeping its suffix and whole
// characters, and the conversion goes through.
TEST_F(HarshConditions, ASourceWithA250ByteNameConverts) {
    std::string e_acute = "\xc3\xa9";
    std::string stem = "a";
    for (int i = 0; i < 122; ++i) stem += e_acute;
    stem += "b";
    const std::string name = stem + ".mp4";
    ASSERT_EQ(name.size(), 250u);
    const fs::path src = test::make_clip(dir / path_from_utf8(name), {.seconds = 1});
    api->choose_source(utf8_from_path(src));
    std::string want = "a";
    for (int i = 0; i < 119; ++i) want += e_acute;  // 239 bytes: one more would pass 240
    want += "_ovri_60fps.mp4";
    ASSERT_EQ(api->output_status(json::object()).value("name", ""), want);
    EXPECT_EQ(convert(json::object()), test::done_saving(want));
    EXPECT_TRUE(fs::exists(dir / path_from_utf8(want)));
    EXPECT_FALSE(has_partial(dir.path()));
}

// An output folder with too little room is told before Start: at a bitrate, whose limit
// the job checks as it starts, Start is off; in quality mode, where the size is only the
// trial encode's forecast, the page is warned and Start stays open.
TEST_F(HarshConditions, AFolderTooSmallForTheOutputIsToldBeforeStart) {
    test::SmallDisk disk("2m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path src = test::make_clip(disk / "clip.mp4", {.seconds = 2});
    api->choose_source(utf8_from_path(src));
    const std::string folder = disk.path().string();
    const json at_40{{"rate", "bitrate"}, {"bitrate", 40}};
    EXPECT_TRUE(api->output_status(at_40).value("blocked", "").starts_with("Not enough disk space in " + folder + ": about "))
        << api->output_status(at_40);
    EXPECT_EQ(api->output_status(json::object()).count("blocked"), 0u);
    const json estimate = api->size_estimate(json::object());
    ASSERT_TRUE(estimate.contains("bytes")) << estimate;
    EXPECT_EQ(estimate.count("space"), 0u) << "the clip fits";

    // Filled up but for a few kilobytes, fewer than the forecast.
    const auto room = fs::space(disk.path()).available;
    const auto forecast = estimate["bytes"].get<std::uintmax_t>();
    ASSERT_GT(room, forecast);
    std::ofstream(disk / "filler") << std::string(room - forecast / 2, 'x');
    const json tight = api->size_estimate(json::object());
    EXPECT_TRUE(tight.value("space", "").starts_with("May not fit in " + folder + ": about ")) << tight;
    EXPECT_EQ(api->output_status(json::object()).count("blocked"), 0u) << "a forecast does not keep Start off";
}

// A folder that has the output's name: Start is refused before anything is encoded.
TEST_F(HarshConditions, AnOutputNameHeldByAFolderIsRefusedBeforeStart) {
    const fs::path src = test::make_clip(dir / "clip.mp4", {.seconds = 1});
    fs::create_directories(dir / "clip_ovri_60fps.mp4");
    const fs::path record = dir / "record.txt";
    tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool", "record=" + record.string() + "\nexec=" + test::real_ffmpeg())
                       .string();
    api->choose_source(utf8_from_path(src));
    const json status = api->output_status(json::object());
    EXPECT_EQ(status.value("blocked", ""),
              "A folder named clip_ovri_60fps.mp4 is in the way: the video cannot take its name");
    EXPECT_EQ(api->output_status({{"fps", "120"}}).count("blocked"), 0u) << "another name is free";
    // Should Start come anyway (an old page), the job says the same and runs nothing.
    EXPECT_EQ(convert(json::object()),
              test::failed("Encode failed",
                           "A folder named clip_ovri_60fps.mp4 is in the way: the video cannot take its name"));
    // The chosen file's strip may have been made meanwhile; no encode ran.
    for (const auto& run : test::recorded_runs(record)) EXPECT_EQ(run.find("_ovri_"), std::string::npos) << run;
    EXPECT_TRUE(fs::is_directory(dir / "clip_ovri_60fps.mp4"));
}

#ifndef _WIN32
// A named pipe nobody writes to: the choice says it is not answering (not that it is
// gone), and the program's end cuts the wait short instead of waiting it out.
TEST_F(HarshConditions, ASourceThatDeliversNothingIsNotAnsweringAndItsReadingCanBeCutShort) {
    const fs::path fifo = dir / "stalled.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const json reply = api->choose_source(fifo.string());
    EXPECT_EQ(reply.value("problem", ""), "stalled.mp4 is not answering: nothing could be read from it");

    // Read again, and the program ends meanwhile: the reading gives up, with no answer.
    auto again = std::async(std::launch::async, [&] { return api->choose_source(fifo.string()); });
    ASSERT_TRUE(page.wait_for([](const auto& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("ovriFileChosen("); }) >= 2;
    }));
    api->stop_reading_sources();
    EXPECT_EQ(again.get(), json::object()) << "the wait was not cut short";
}

// The output folder is made read-only between ffmpeg's end and the save: the job says
// why, the partial file it cannot remove stays written down, and once the folder is
// writable again the next job's end removes it.
TEST_F(HarshConditions, AFolderMadeReadOnlyMidRunLeavesNoPartialFileOnceWritableAgain) {
    test::SmallDisk disk("8m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    std::ofstream(disk / "clip.mp4") << "a video, as far as the stand-in ffprobe is concerned";
    const fs::path once = dir / "read-only-once";
    std::ofstream(once) << "";
    const fs::path remount = dir / "remount-ro.sh";
    std::ofstream(remount) << "#!/bin/sh\nmount -o remount,ro '" << disk.path().string() << "'\n";
    fs::permissions(remount, fs::perms::owner_all);
    tools.ffprobe = test::install_standin("ffmpeg", dir / "probe",
                                          "out={\"format\":{\"duration\":\"1.0\"},\"streams\":[{\"codec_type\":\"video\","
                                          "\"width\":320,\"height\":240,\"r_frame_rate\":\"60/1\","
                                          "\"field_order\":\"progressive\",\"duration\":\"1.0\"}]}",
                                          "ffprobe")
                        .string();
    // The chosen file's strip (its JPEG frames) is no run to remount the disk for: it
    // fails at once.
    tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool",
                                         "if_args=yuvj420p\nexit=1\nend\n"
                                         "if_exists=" + once.string() + "\noutput=the whole video\nrun=" + remount.string() +
                                             "\nexit=0\nend\noutput=the whole video\nexit=0")
                       .string();
    api->choose_source((disk / "clip.mp4").string());

    EXPECT_EQ(convert({{"smooth", false}}),
              test::failed("Encode failed", "Cannot save clip_ovri_60fps.mp4: Read-only file system"));
    ASSERT_TRUE(has_partial(disk.path())) << "the folder was not read-only after all";
    const auto listed = leftover_journal().entries();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const fs::path& p) { return p.parent_path() == disk.path(); }))
        << "the partial file that could not be removed is no longer written down";

    ASSERT_EQ(::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
    fs::remove(once);
    EXPECT_EQ(convert({{"smooth", false}}), test::done_saving("clip_ovri_60fps.mp4"));
    // Tried again once the job has ended.
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return !has_partial(disk.path()); })) << names_in(disk.path()).size();
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"clip.mp4", "clip_ovri_60fps.mp4"}));
}
#endif
