// The diagnostics log's story of each job: a finished, a failed and a cancelled job
// run for real, their records read back as a support person would.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/job_log.h"
#include "engine/media_info.h"
#include "tests/support/event_recorder.h"
#include "tests/support/lying_header.h"
#include "tests/support/test_support.h"
#include "util/path_text.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// Every event goes to the log and to the recorder the test waits on.
class LogAndRecord final : public EngineEvents {
public:
    // Only references are kept, so the log and the recorder must outlive this object; the fixture
    // declares them before it for that reason.
    LogAndRecord(EngineEvents& log, EngineEvents& record) : log_(log), record_(record) {}
    // The order in these forwarders matters: the log is called first, the recorder second. When
    // the recorder wakes the waiting test, the log's call for that event has already returned, so
    // the test does not read the text too early.
    void progress(const JobProgress& r) override { log_.progress(r), record_.progress(r); }
    void job_ended(const JobOutcome& o) override { log_.job_ended(o), record_.job_ended(o); }
    void output_saved(const SavedOutput& o) override { log_.output_saved(o), record_.output_saved(o); }
    void source_chosen(const std::string& n) override { log_.source_chosen(n), record_.source_chosen(n); }
    void source_read(const SourceSummary& s) override { log_.source_read(s), record_.source_read(s); }
    void preview_ready(const std::vector<fs::path>& f) override { log_.preview_ready(f), record_.preview_ready(f); }
    void notice(const std::string& t) override { log_.notice(t), record_.notice(t); }
    void job_started(const JobStarted& s) override { log_.job_started(s), record_.job_started(s); }
    void command_started(const std::vector<std::string>& a) override { log_.command_started(a), record_.command_started(a); }
    void encoder_tried(const EncoderAttempt& a) override { log_.encoder_tried(a), record_.encoder_tried(a); }

private:
    EngineEvents& log_;
    EngineEvents& record_;
};

class JobLogStory : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    std::mutex log_mu;
    std::string log_text;
    // The writer uses log_mu and log_text through this, so both are declared above it: members are
    // destroyed in reverse order, and the log must be gone before the text it appends to.
    JobLog log{[this](const std::string& record) {
        std::lock_guard lock(log_mu);
        log_text += record;
    }};
    test::EventRecorder events;
    LogAndRecord both{log, events};

    // Returns a copy made under the lock, so a test can search it at leisure while a job may still
    // be appending.
    std::string text() {
        std::lock_guard lock(log_mu);
        return log_text;
    }

    // Runs one job with ffmpeg at ffmpeg on src (whose probe is kept, as when chosen);
    // cancel_on_report cancels it at its first report from the running tool.
    void run_job(const std::string& ffmpeg, const fs::path& src, bool cancel_on_report = false) {
        ToolPaths tools = test::real_tools();
        tools.ffmpeg = ffmpeg;
        CurrentSource source(tools.ffprobe);
        source.set(utf8_from_path(src));
        ASSERT_TRUE(source.keep(utf8_from_path(src), probe_media(tools.ffprobe, utf8_from_path(src))));
        HardwareEncoderCheck hardware;
        ConversionJob job(tools, both, source, hardware);
        // The recorder keeps the events of earlier jobs in the same test, so both counts are taken
        // before the start. On the third run ends is 2, and the wait below is for a third outcome.
        const std::size_t ends = events.outcomes().size();
        const std::size_t reports = events.reports().size();
        ASSERT_TRUE(job.start(utf8_from_path(src), {.gpu = false, .smooth = false}));
        if (cancel_on_report) {
            // The tool's own report (its note is empty, the job's "Preparing" is not).
            ASSERT_TRUE(events.wait_for([&](const test::EventRecorder& r) {
                // One copy is searched, so that begin and end belong to the same vector. Skipping
                // the first reports entries keeps an earlier job's progress from setting off the
                // cancel before this job's tool is running.
                const auto all = r.reports();
                return std::any_of(all.begin() + static_cast<long>(reports), all.end(),
                                   [](const test::Report& x) { return x.note.empty(); });
            }));
            job.cancel();
        }
        // A failed ASSERT in here leaves run_job but not the test that called it, which goes on to
        // its own checks.
        ASSERT_TRUE(events.wait_for_ends(ends + 1));
    }
};

// The log writes paths as JSON strings, so the expected text is built the same way: a double quote
// in the name appears as a backslash and a quote, while the accented letters stay as they are.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// The record of the job-th job (from 0): from its start to the next job's.
std::string job_record(const std::string& log, std::size_t job) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= job; ++i) {
        // From the second round on the search starts one past the last hit, or it would find the
        // same marker again. With three jobs in the log, job 1 runs from the second marker to the
        // third, job 2 to the end of the text, and job 3 gives "".
        at = log.find("[job] started:", i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return "";
    }
    const std::size_t next = log.find("[job] started:", at + 1);
    return log.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

// A name with an apostrophe, quotes and letters beyond ASCII (Windows names cannot hold
// a double quote: there the quotes are guillemets).
#ifdef _WIN32
const std::string kStem = "it's a \u00abt\u00e9st\u00bb \u2014 clip";
#else
const std::string kStem = "it's a \"t\u00e9st\" \u2014 clip";
#endif

TEST_F(JobLogStory, AFinishedAFailedAndACancelledJobAreToldInFull) {
    const fs::path src = test::make_clip(dir / path_from_utf8(kStem + ".mov"), {.seconds = 1.0});
    const std::string src_text = utf8_from_path(src);
    const std::string out_text = utf8_from_path(dir / path_from_utf8(kStem + "_ovri_60fps.mp4"));

    run_job(test::real_ffmpeg(), src);
    const std::string failing =
        test::install_standin("ffmpeg", dir / "failing", "err=Conversion failed: it's broken\nexit=1").string();
    run_job(failing, src);
    // This one reports progress once and then stays alive. run_job waits for that report, so the
    // cancel lands on a running tool.
    const std::string hanging = test::install_standin("ffmpeg", dir / "hanging", "progress=1\nhang=1").string();
    run_job(hanging, src, true);

    const std::string log = text();
    SCOPED_TRACE(log);
    // Every line is the job's own, whole.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        // It must stop the test here: with end at npos, end + 1 wraps to 0 and the loop would
        // start over for ever.
        ASSERT_NE(end, std::string::npos) << "a record without its line end";
        // The prefix is six characters long. The indented detail lines start with it too, so this
        // holds for the first line of a record and for those under it.
        EXPECT_EQ(log.compare(at, 6, "[job] "), 0) << log.substr(at, end - at);
        at = end + 1;
    }
    // The expected summary comes from a fresh probe of the same clip, so this test does not fix
    // the summary's wording.
    const std::string expected_summary = probe_media(test::real_ffprobe(), src_text).summary;
    const std::string options = "60 fps, h264, hardware encoder off, AI interpolation on, smooth motion off, quality 5 of 10";

    const struct {
        const char* what;
        std::vector<std::string> lines;  // in this order
    } jobs[] = {
        {"finished",
         {"[job] started: source " + quoted(src_text), "[job]   summary: " + expected_summary,
          "[job]   options: " + options, "[job]   output: " + quoted(out_text),
          "[job] run: [" + quoted(test::real_ffmpeg()) + ",\"-y\",",
          "[job] run: [" + quoted(test::real_ffprobe()) + ",",  // the output read back
          "[job] encoder libx264: whole output",
          "[job] ended: done after ", "[job]   phase: Done \u2713",
          "[job]   reason: Saved: " + kStem + "_ovri_60fps.mp4",
          "[job]   output: " + quoted(out_text) + " ("}},
        {"failed",
         {"[job] started: source ", "[job]   summary: " + expected_summary, "[job] run: [" + quoted(failing) + ",",
          "[job] encoder libx264: failed: Conversion failed: it's broken", "[job] ended: failed after ",
          "[job]   phase: Encode failed", "[job]   reason: Conversion failed: it's broken"}},
        {"cancelled",
         {"[job] started: source ", "[job] run: [" + quoted(hanging) + ",", "[job] encoder libx264: failed: cancelled",
          "[job] ended: cancelled after ", "[job]   phase: Cancelled", "[job]   reason: Conversion stopped"}},
    };
    for (std::size_t i = 0; i < std::size(jobs); ++i) {
        SCOPED_TRACE(jobs[i].what);
        const std::string record = job_record(log, i);
        ASSERT_FALSE(record.empty());
        std::size_t at = 0;
        for (const auto& line : jobs[i].lines) {
            // The search goes on behind the previous hit, which is what checks the order and lets
            // the output path be expected twice, once at the start and once with its size. A
            // missing line leaves at where it was, so the later lines are still judged on their
            // own.
            const std::size_t found = record.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line;
            if (found != std::string::npos) at = found + line.size();
        }
    }
    // The finished job's size is the output's own.
    const std::string size = "(" + std::to_string(fs::file_size(path_from_utf8(out_text))) + " bytes)";
    EXPECT_NE(job_record(log, 0).find(size), std::string::npos) << size;
    EXPECT_EQ(job_record(log, 1).find(" bytes)"), std::string::npos) << "a failed job wrote no output";
    EXPECT_EQ(job_record(log, 2).find(" bytes)"), std::string::npos) << "a cancelled job wrote no output";
    EXPECT_EQ(log.find("[job]   length:"), std::string::npos) << "an honest header";
}

// A header that claims far more than the file holds: the record says so beside the summary.
TEST_F(JobLogStory, AHeaderThatLiedAboutTheLengthIsToldOf) {
    const fs::path src = test::make_clip(dir / "lying.mkv", {.seconds = 1.0});
    // The clip holds one second of pictures while its header now claims 600, which gives the 1.0 s
    // and 600.0 s in the expected line.
    test::claim_length(src, 600);
    const std::string hanging = test::install_standin("ffmpeg", dir / "hanging", "progress=1\nhang=1").string();
    // The lines under test belong to the start of the record, so a tool that hangs and is
    // cancelled is enough; nothing needs encoding.
    run_job(hanging, src, true);
    const std::string record = job_record(text(), 0);
    const std::string summary = "[job]   summary: " + probe_media(test::real_ffprobe(), utf8_from_path(src)).summary;
    const std::string length = "[job]   length: 1.0 s read from its streams; its header claimed 600.0 s\n";
    ASSERT_NE(record.find(summary), std::string::npos) << record;
    // The length line must begin exactly one character, the line break, after the summary ends.
    // The ASSERT before it keeps npos out of this sum.
    EXPECT_EQ(record.find(length), record.find(summary) + summary.size() + 1) << record;
}

}  // namespace
