// Choosing a source: what the page hears and in which order, what it is told before
// Start, one probe per source that the job reuses, and no change of source mid-job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "shell/api.h"
#include "engine/media_info.h"
#include "util/text_utils.h"
#include "shell/page_script.h"
#include "engine/tools.h"
#include "tests/support/small_disk.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

using test::is_final;

// The fixture drives one Api through a captured page and an event recorder. Tests act through
// `api`, then compare the script calls in `page` or the job events in `events`. Choices and jobs
// go on in the background, so a test waits for a call or event before it reads the lists. A test
// that swaps a tool changes `tools` before its first use of `api`.
class SourceChoice : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    test::PageCapture page;
    test::EventRecorder events;
    ToolPaths tools = test::real_tools();
    // Declared last, so it is destroyed first, while the tools, page and events it was given still
    // exist.
    test::LazyApi api{tools, page, &events};


    // Looks through the whole list of calls, so one made before the wait began counts too. A
    // second wait for the same prefix would return at once.
    bool wait_for_call(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return page.wait_for(
            [&](const auto& calls) {
                // With a start position of 0, rfind can match at the front alone, which makes this
                // a starts-with test.
                return std::any_of(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; });
            },
            limit);
    }

    // Runs one job to its end and returns just the calls made since its start, so a test can count
    // the final calls of that job even after earlier ones.
    std::vector<std::string> convert() {
        // Taken before the start: a final call from an earlier job cannot end the wait, and one
        // from a quick job is not missed.
        const std::size_t before = page.calls().size();
        EXPECT_EQ(api->start_encode(json::object()), json({{"ok", true}}));
        EXPECT_TRUE(page.wait_for([&](const auto& calls) {
            return calls.size() > before && std::any_of(calls.begin() + before, calls.end(), is_final);
        }, std::chrono::minutes(2)));
        auto calls = page.calls();
        return {calls.begin() + before, calls.end()};
    }
};

// The old strip goes the moment a file is chosen; the summary follows the probe, and
// the strip comes last.
TEST_F(SourceChoice, ThePageHearsOfTheChoiceThenTheSummaryThenTheStrip) {
    const auto clip = test::make_clip(dir / "my clip.mp4", {.seconds = 1});
    const json reply = api->choose_source(clip.string());
    // The expected summary and length come from a separate probe of the same clip. The two asserts
    // below keep the comparison from passing on empty values.
    const MediaInfo info = probe_media(tools.ffprobe, clip.string());
    const std::string meta = info.summary;
    ASSERT_FALSE(meta.empty());
    ASSERT_NEAR(info.duration, 1.0, 0.1);
    EXPECT_EQ(reply, json({{"path", clip.string()}, {"name", "my clip.mp4"}, {"meta", meta}, {"duration", info.duration}}));

    // The strip can arrive after choose_source has returned. As it is the last of the three calls,
    // the count is settled once it is there.
    ASSERT_TRUE(wait_for_call("ovriPreview("));
    const auto calls = page.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "ovriFileChosen(\"my clip.mp4\")");
    // No problem, and the length for the page's size estimate.
    EXPECT_EQ(calls[1], "ovriFileLoaded(\"my clip.mp4\"," + json_ascii_string(meta) + ",\"\",{\"duration\":" +
                            format_fixed(info.duration, 3) + "})");
    EXPECT_EQ(calls[2].rfind("ovriPreview([\"data:image/jpeg;base64,", 0), 0u);
    EXPECT_EQ(api->shown_source(), clip.string());
}

// What would only fail after Start is said when the file is chosen.
TEST_F(SourceChoice, ProblemsAreToldBeforeStart) {
    std::ofstream(dir / "x.mp4") << "a text file with a video's name\n";
    const auto audio = test::make_clip(dir / "tone.m4a", {.seconds = 1, .video = false});
    struct Case {
        fs::path file;
        std::string problem;
    };
    // These are just paths: the folder is created below, before the loop, and gone.mp4 is not
    // created at all.
    const Case cases[] = {
        {dir / "x.mp4", "This file cannot be read as a video"},
        {audio, "No video stream in this file"},
        {dir / "gone.mp4", "No such file"},
        {dir / "folder.mp4", "This is a folder, not a video"},
    };
    fs::create_directory(dir / "folder.mp4");
    for (const auto& c : cases) {
        const std::size_t before = page.calls().size();
        const json reply = api->choose_source(c.file.string());
        EXPECT_EQ(reply.value("problem", ""), c.problem) << c.file;
        const auto calls = page.calls();
        // No wait is needed here: with a problem, all three calls have been made by the time
        // choose_source returns.
        ASSERT_EQ(calls.size(), before + 3) << c.file;
        const std::string name = c.file.filename().string();
        // The summary is empty and the fourth argument, which carries the duration, is left out.
        EXPECT_EQ(calls[before + 1], "ovriFileLoaded(" + json_ascii_string(name) + ",\"\"," +
                                         json_ascii_string(c.problem) + ")");
        EXPECT_EQ(calls[before + 2], "ovriPreview([])") << "no strip will come";
    }

    // A missing tool is named, with where the program looked.
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 1});
    // Makes the test's folder the one resource root, so the place named in the message is known.
    // It has to outlive the choice below.
    ResourceRootsOverride roots({dir.path()});
    Api without_ffprobe({tools.ffmpeg, (dir / "ffmpeg" / "bin" / "ffprobe").string()});
    const json reply = without_ffprobe.choose_source(clip.string());
    EXPECT_EQ(reply.value("problem", ""),
              "ffprobe is missing. Looked in: " + (dir / "ffmpeg" / "bin").string() + ".");
}

TEST_F(SourceChoice, AFolderThatTakesNoNewFileIsToldBeforeStart) {
    test::SmallDisk disk("2m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // The clip has to be written before the remount. Afterwards the disk can still be read, so the
    // probe works and saving alone is refused.
    const auto clip = test::make_clip(disk / "clip.mp4", {.seconds = 1});
    ASSERT_EQ(std::system(("mount -o remount,ro '" + disk.path().string() + "'").c_str()), 0);
    const json reply = api->choose_source(clip.string());
    EXPECT_EQ(reply.value("problem", ""), "Cannot save in " + disk.path().string() + ": Read-only file system");
    // The file itself is fine, so its strip still comes.
    EXPECT_TRUE(wait_for_call("ovriPreview([\"data:"));
}

// The job asks ffprobe nothing the choice already read, unless the file changed since.
TEST_F(SourceChoice, TheJobReusesTheProbeOfTheChoiceUntilTheFileChanges) {
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 1});
    const fs::path log = dir / "queries.txt";
    tools.ffprobe =
        test::install_standin("ffmpeg", dir / "tool", "record=" + log.string() + "\nexec=" + test::real_ffprobe(), "ffprobe")
            .string();
    // Counts the runs whose arguments mention color_primaries; other ffprobe runs, such as those
    // on an output, do not disturb the count.
    auto source_queries = [&] {
        const auto runs = test::recorded_runs(log);
        return std::count_if(runs.begin(), runs.end(), [](const auto& run) { return run.find("color_primaries") != std::string::npos; });
    };

    api->choose_source(clip.string());
    ASSERT_TRUE(wait_for_call("ovriPreview(["));
    EXPECT_EQ(source_queries(), 1);
    EXPECT_EQ(std::ranges::count_if(convert(), is_final), 1);
    ASSERT_TRUE(events.wait_for_ends(1));
    EXPECT_EQ(test::ending_of(events.outcomes().back()), test::done_saving("clip_ovri_60fps.mp4"));
    EXPECT_EQ(source_queries(), 1) << "the job probed the source again";

    // Moves the modification time and leaves the bytes alone, so the time by itself must be enough
    // to make the job probe again. Two seconds show even where a file system keeps times coarsely.
    fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(2));
    EXPECT_EQ(std::ranges::count_if(convert(), is_final), 1);
    // The recorder keeps the first job's end, so the second job brings the total to 2.
    ASSERT_TRUE(events.wait_for_ends(2));
    EXPECT_EQ(test::ending_of(events.outcomes().back()), test::done_saving("clip_ovri_60fps.mp4"));
    EXPECT_EQ(source_queries(), 2) << "a changed file is read anew";
}

// A file added while a job runs joins the list and is shown; the running job keeps its
// own file, and a cancel of the rest leaves the new one waiting.
TEST_F(SourceChoice, AFileAddedWhileAJobRunsWaitsItsTurn) {
    const auto a = test::make_clip(dir / "a.mp4", {.seconds = 1});
    const auto b = test::make_clip(dir / "b.mp4", {.seconds = 1});
    tools.ffmpeg = test::install_standin("ffmpeg", dir / "tool", "progress=1\nhang=1\n").string();
    api->add_sources({a.string()});
    ASSERT_EQ(api->start_encode({{"smooth", false}}), json({{"ok", true}}));
    // One second of output from a one-second clip is the top of the encoding band, 99. Seeing it
    // proves that the job has reached the hang.
    ASSERT_TRUE(events.wait_for_report([](const test::Report& r) { return r.percent == 99 && r.phase == "Encoding"; }));

    EXPECT_EQ(api->add_sources({b.string()}).value("name", ""), "b.mp4");
    EXPECT_EQ(api->shown_source(), b.string());
    ASSERT_TRUE(events.wait_for([](const test::EventRecorder& e) {
        const auto rows = e.row_events();
        return !rows.empty() && rows.back().name == "b.mp4" && rows.back().state == RowState::waiting;
    }));

    api->cancel({{"rest", true}});
    // The tally closes the batch, so the list of starts is complete when it is read below.
    ASSERT_TRUE(events.wait_for([](const test::EventRecorder& e) { return !e.tallies().empty(); }));
    const auto starts = events.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts.front().source, a.string());
    // b.mp4 was neither started nor dropped by the cancel, so it is the one file still waiting.
    EXPECT_EQ(events.tallies().front().waiting, 1);
}

}  // namespace
