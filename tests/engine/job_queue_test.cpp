// The list of videos with real ffprobe and ffmpeg on small generated clips: what each
// added path becomes, outputs that never clash, the run in the list's order, cancelling
// one row against the rest, a full disk that stops the run, and the list kept against a
// crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/job_queue.h"
#include "engine/output_file.h"
#include "engine/row_picture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "util/path_text.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// The frame rate is left at its default, which is why the expected names below end in
// "_ovri_60fps".
ConversionOptions quick_options() {
    ConversionOptions o;
    o.smooth = false;  // frames repeated: the quickest route
    o.gpu = false;
    o.rife = false;
    return o;
}

// A queue over tools, its events recorded.
struct Queue {
    // Members are built in the order they are declared, not in the order written here. The queue
    // is handed the other three, so it stands last: built when they exist and destroyed before
    // they go.
    explicit Queue(ToolPaths tools = test::real_tools())
        : source(tools.ffprobe), queue(tools, events, source, hardware) {}
    test::EventRecorder events;
    CurrentSource source;
    HardwareEncoderCheck hardware;
    JobQueue queue;

    // An id that is not in the list gives a default row, so a test fails on a comparison and not
    // on an exception.
    QueueRow row(int id) const { return queue.row(id).value_or(QueueRow{}); }
    // Waits until no row is being read.
    bool read_all() const {
        // The condition asks the queue itself, not the recorded events. It also holds for an empty
        // list, so call this after rows were added; false means the time ran out.
        return events.wait_for([this](const test::EventRecorder&) {
            const auto rows = queue.rows();
            return std::none_of(rows.begin(), rows.end(), [](const QueueRow& r) { return r.state == RowState::reading; });
        });
    }
    bool run_ended(std::size_t runs = 1) const {
        // One tally is told per ended run, so runs counts from the queue's creation: a test that
        // starts a second run has to ask for 2. The longer limit leaves room for real encodes.
        return events.wait_for([runs](const test::EventRecorder& e) { return e.tallies().size() >= runs; },
                               std::chrono::minutes(3));
    }
    std::vector<RowState> states() const {
        std::vector<RowState> s;
        for (const auto& r : queue.rows()) s.push_back(r.state);
        return s;
    }
};

std::string text_of(RowState s) {
    // Indexed by the enumerator's value, so the names must stay in the order of RowState; a state
    // added in the middle would shift the names after it.
    static const char* const NAMES[] = {"reading", "waiting", "unusable", "converting", "done", "failed", "cancelled"};
    return NAMES[int(s)];
}

}  // namespace

TEST(JobQueue, EachAddedPathBecomesARowThatSaysWhatItIs) {
    test::TempDir dir;
    test::make_clip(dir.path() / "a.mp4");
    test::make_clip(dir.path() / "a.mov");
    std::ofstream(dir.path() / "notes.mp4") << "not a video";
    fs::create_directories(dir.path() / "holiday");
    // The two clips are made in the opposite order to their names, so finding "1 it's a tést.mp4"
    // first among the expected rows shows that a folder's videos are sorted.
    test::make_clip(dir.path() / "holiday" / "2 beach.mkv");
    test::make_clip(dir.path() / "holiday" / path_from_utf8("1 it's a tést.mp4"));
    std::ofstream(dir.path() / "holiday" / "list.txt") << "x";
    std::ofstream(dir.path() / "holiday" / ".hidden.mp4") << "x";
    fs::create_directories(dir.path() / "empty");

    Queue q;
    const auto p = [&](const std::string& name) { return (dir.path() / name).string(); };
    // Seven paths become eight rows: the holiday folder turns into its two videos, without
    // list.txt and the hidden file, and the empty folder keeps a row of its own to say why it gave
    // nothing. The ids match the rows, not the paths.
    const auto ids = q.queue.add({p("a.mp4"), p("a.mov"), p("notes.mp4"), p("a.mp4"), p("gone.mp4"), p("holiday"),
                                  p("empty")});
    ASSERT_TRUE(q.read_all());

    struct Expected {
        std::string name;
        RowState state;
        std::string reason_part;
    };
    const std::vector<Expected> expected = {
        {"a.mp4", RowState::waiting, ""},
        {"a.mov", RowState::waiting, ""},
        {"notes.mp4", RowState::unusable, ""},
        {"a.mp4", RowState::unusable, "Already in the list"},
        {"gone.mp4", RowState::unusable, ""},
        {"1 it's a tést.mp4", RowState::waiting, ""},
        {"2 beach.mkv", RowState::waiting, ""},
        {"empty", RowState::unusable, "No videos directly in this folder"},
    };
    const auto rows = q.queue.rows();
    // This must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(ids.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(text_of(rows[i].state), text_of(expected[i].state)) << rows[i].reason;
        if (expected[i].state == RowState::unusable) {
            EXPECT_FALSE(rows[i].reason.empty());
        }
        // An empty reason_part is found in any text, so for those rows this passes and the check
        // above merely asks that an unusable row gives some reason. Text is spelled out just where
        // the wording matters.
        EXPECT_NE(rows[i].reason.find(expected[i].reason_part), std::string::npos) << rows[i].reason;
        if (expected[i].state == RowState::waiting) {
            EXPECT_FALSE(rows[i].meta.empty());
        }
    }

    // Two sources of one stem never share an output.
    const auto plans = q.queue.planned_outputs(quick_options());
    // Plans are made for the waiting rows alone: four of the eight. a.mp4 and a.mov would both
    // become "a_ovri_60fps.mp4", so the later one in the list gets " (2)".
    ASSERT_EQ(plans.size(), 4u);
    EXPECT_EQ(file_name_of(plans[0].output), "a_ovri_60fps.mp4");
    EXPECT_EQ(file_name_of(plans[1].output), "a_ovri_60fps (2).mp4");
}

TEST(JobQueue, EachUsableRowGetsASmallPictureOfItsShape) {
    test::TempDir dir;
    struct Source {
        std::string name;
        test::ClipSpec clip;
        bool pictured;
    };
    // The shapes cover both ways of filling the box, by width and by height, and a source of just
    // 32 by 24. The last two rows must give no picture; the clip settings of "not a video.mp4" are
    // not used, as it is written as text.
    const std::vector<Source> sources = {
        {"wide.mp4", {.seconds = 2, .width = 640, .height = 360}, true},
        {"tall.mp4", {.seconds = 2, .width = 360, .height = 640}, true},
        {"tiny.mkv", {.seconds = 1, .width = 32, .height = 24}, true},
        {"sound only.m4a", {.seconds = 1, .video = false}, false},
        {"not a video.mp4", {}, false},
    };
    std::vector<std::string> paths;
    for (const auto& s : sources) {
        const fs::path path = dir.path() / s.name;
        if (s.name == "not a video.mp4") {
            std::ofstream(path) << "text";
        } else {
            test::make_clip(path, s.clip);
        }
        paths.push_back(path.string());
    }

    Queue q;
    const auto ids = q.queue.add(paths);
    ASSERT_TRUE(q.read_all());
    // The pictures are waited for separately, as a row can be read before its picture is there.
    // The 3 is the number of sources marked as pictured and has to change with the table.
    ASSERT_TRUE(q.events.wait_for([](const test::EventRecorder& e) { return e.row_pictures().size() >= 3; }));
    const auto pictures = q.events.row_pictures();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].name);
        const auto it = pictures.find(ids[i]);
        // Checked in both directions: a missing picture fails, and so does one for a source that
        // should have none. ids[i] belongs to sources[i] because each path here is a file and
        // gives one row.
        ASSERT_EQ(it != pictures.end(), sources[i].pictured);
        if (it == pictures.end()) continue;
        const fs::path jpeg = dir.path() / ("picture " + std::to_string(i) + ".jpg");
        // Binary mode matters on Windows, where text mode would write a carriage return before
        // each line feed byte and spoil the JPEG.
        std::ofstream(jpeg, std::ios::binary) << it->second;
        const auto video = test::stream_of(test::probe_json(jpeg), "video");
        ASSERT_TRUE(video.is_object());
        const int w = video.at("width").get<int>(), h = video.at("height").get<int>();
        const int sw = sources[i].clip.width, sh = sources[i].clip.height;
        // Filling the box one way, the source's shape kept.
        EXPECT_LE(w, ROW_PICTURE_WIDTH);
        EXPECT_LE(h, ROW_PICTURE_HEIGHT);
        // One side must reach its limit, with two pixels allowed for rounding. Without this a tiny
        // picture of the right shape would pass the two checks above.
        EXPECT_TRUE(w >= ROW_PICTURE_WIDTH - 2 || h >= ROW_PICTURE_HEIGHT - 2) << w << "x" << h;
        // The ratios are about 1.78, 0.56 and 1.33, far enough apart that a tolerance of 0.1
        // forgives rounding but not a picture that was turned or stretched.
        EXPECT_NEAR(double(w) / h, double(sw) / sh, 0.1);
    }
}

TEST(JobQueue, ConvertsTheWaitingRowsInTheListsOrderIntoDistinctOutputs) {
    test::TempDir dir;
    for (const char* name : {"a.mp4", "a.mov", "b.mp4"}) test::make_clip(dir.path() / name, {.seconds = 0.5});
    const fs::path list = dir.path() / "state" / "queue.json";

    Queue q;
    // Set before the rows are added, so that adding them writes the list. The "state" folder does
    // not exist yet, and the queue has to make it.
    q.queue.keep_waiting_list_in(list);
    const auto ids = q.queue.add({(dir.path() / "a.mp4").string(), (dir.path() / "a.mov").string(),
                                  (dir.path() / "b.mp4").string()});
    ASSERT_TRUE(q.read_all());
    // What a killed program leaves for the next start: the rows that have not started.
    EXPECT_EQ(JobQueue::read_waiting_list(list).size(), 3u);
    ASSERT_TRUE(q.queue.move(ids[2], 0));  // b first
    // The listener is told the whole new order, not just the row that moved: b, then the two a
    // rows as they stood.
    EXPECT_EQ(q.events.orders().back(), (std::vector<int>{ids[2], ids[0], ids[1]}));

    ASSERT_TRUE(q.queue.start(quick_options()));
    ASSERT_TRUE(q.run_ended());
    EXPECT_EQ(q.states(), (std::vector<RowState>{RowState::done, RowState::done, RowState::done}));
    const auto tally = q.events.tallies().front();
    EXPECT_EQ(tally.converted, 3);
    EXPECT_EQ(tally.failed + tally.cancelled + tally.waiting, 0);

    std::vector<std::string> started;
    for (const auto& s : q.events.starts()) started.push_back(file_name_of(s.output));
    // Outputs are named in the order of the run. b was moved to the front, and of the two a
    // sources the .mp4 comes first and takes the plain name, leaving " (2)" to the .mov.
    EXPECT_EQ(started, (std::vector<std::string>{"b_ovri_60fps.mp4", "a_ovri_60fps.mp4", "a_ovri_60fps (2).mp4"}));
    for (const auto& name : started) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_EQ(q.row(ids[1]).options.value_or(ConversionOptions{}).fps, "60");
    EXPECT_FALSE(fs::exists(list)) << "nothing waits any more";

    // A finished row may be converted again; it then replaces its own output.
    ASSERT_TRUE(q.queue.requeue(ids[0]));
    // A requeued row is read again before it waits, so its plan is not asked for until that is
    // over.
    ASSERT_TRUE(q.read_all());
    // The requeued row is the only one waiting, so its plan is the first. Its earlier output is on
    // the disk by now, yet the name gets no number.
    EXPECT_EQ(file_name_of(q.queue.planned_outputs(quick_options()).at(0).output), "a_ovri_60fps.mp4");
}

// The first source's encode hangs until cancelled; the others convert for real. A
// cancel made the moment the run starts, before its first job, is that row's.
TEST(JobQueue, CancellingOneRowGoesOnWhileCancellingTheRestStops) {
    enum class When { while_encoding, at_once };
    for (const auto& [rest, when] : {std::pair{false, When::while_encoding}, std::pair{true, When::while_encoding},
                                     std::pair{false, When::at_once}}) {
        SCOPED_TRACE(std::string(rest ? "the rest" : "one row") + (when == When::at_once ? ", at once" : ""));
        test::TempDir dir;
        for (const char* name : {"slow.mp4", "b.mp4", "c.mp4"}) test::make_clip(dir.path() / name, {.seconds = 0.5});
        const ToolPaths real = test::real_tools();
        const fs::path ffmpeg = test::install_standin(
            "ffmpeg", dir.path() / "tools", "if_args=slow.mp4\nhang=1\nend\nexec=" + real.ffmpeg);
        Queue q({ffmpeg.string(), real.ffprobe});
        q.queue.add({(dir.path() / "slow.mp4").string(), (dir.path() / "b.mp4").string(),
                     (dir.path() / "c.mp4").string()});
        ASSERT_TRUE(q.read_all());
        ASSERT_TRUE(q.queue.start(quick_options()));
        if (when == When::while_encoding) {
            // The first command told belongs to slow.mp4, the first in the list, so from here the
            // cancel hits its encode. The at_once case skips this wait to cancel while the run may
            // not have reached a job yet.
            ASSERT_TRUE(q.events.wait_for([](const test::EventRecorder& e) { return !e.commands().empty(); }));
        }
        // false cancels the current row and lets the run go on to the next; true ends the run as
        // well.
        q.queue.cancel(rest);
        ASSERT_TRUE(q.run_ended());

        const auto tally = q.events.tallies().front();
        EXPECT_EQ(tally.cancelled, 1);
        ASSERT_FALSE(q.events.outcomes().empty());
        EXPECT_EQ(q.events.outcomes().front().end, JobEnd::cancelled);
        if (rest) {
            // Cancelling the rest does not mark the later rows as cancelled. They go back to
            // waiting for another run, so the tally counts one cancelled row in all three cases.
            EXPECT_EQ(q.states(), (std::vector<RowState>{RowState::cancelled, RowState::waiting, RowState::waiting}));
            EXPECT_EQ(tally.waiting, 2);
        } else {
            EXPECT_EQ(q.states(), (std::vector<RowState>{RowState::cancelled, RowState::done, RowState::done}));
            EXPECT_EQ(tally.converted, 2);
        }
        EXPECT_FALSE(q.queue.running());
    }
}

TEST(JobQueue, AFullDiskStopsTheRunAndSaysWhy) {
    test::SmallDisk disk("300k");
    // The small disk cannot be mounted everywhere, so the test is skipped with the reason where
    // that fails, and is not counted as a failure.
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    test::TempDir dir;
    for (const char* name : {"a.mp4", "b.mp4"}) test::make_clip(dir.path() / name, {.seconds = 0.5});
    const ToolPaths real = test::real_tools();
    // Another program fills the disk as the encode begins.
    const fs::path ffmpeg = test::install_standin("ffmpeg", dir.path() / "tools",
                                                  "fill_disk=0:" + (disk / "filler").string() + "\nexec=" + real.ffmpeg);
    Queue q({ffmpeg.string(), real.ffprobe});
    q.queue.add({(dir.path() / "a.mp4").string(), (dir.path() / "b.mp4").string()});
    ASSERT_TRUE(q.read_all());
    ConversionOptions options = quick_options();
    options.output_folder = disk.path().string();
    ASSERT_TRUE(q.queue.start(options));
    ASSERT_TRUE(q.run_ended());

    // The second row is not tried, as it would write to the same full disk. It stays waiting, so
    // it can be run once there is room, and the tally carries the reason for the stop.
    EXPECT_EQ(q.states(), (std::vector<RowState>{RowState::failed, RowState::waiting}));
    const auto tally = q.events.tallies().front();
    EXPECT_NE(tally.stopped_because.find("Not enough disk space"), std::string::npos) << tally.stopped_because;
    EXPECT_EQ(tally.waiting, 1);
}
