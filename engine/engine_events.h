// What the engine tells the user, as typed events to one sink. The engine knows
// nothing of the page: the shell turns each event into its page call, and tests
// capture them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_options.h"

namespace ovri {

// A report while a job runs.
struct JobProgress {
    double percent = 0;
    bool tenths = false;  // the percent is shown with one decimal, else as a whole number
    std::string phase;
    std::string note;
};

// How a job ended: one value for the page, the desktop and the log.
enum class JobEnd { done, failed, cancelled };
struct JobOutcome {
    JobEnd end = JobEnd::failed;
    std::string phase;  // where it ended, as the user reads it: "Done ✓", "Encode failed", "Cancelled"
    std::string note;   // why, in the user's words: "Saved: clip_ovri_60fps.mp4", the failure's cause
    std::string output;  // the output's path when done, else ""
    std::uintmax_t bytes = 0;  // the output's size when done
    double seconds = 0;        // from the job's start to this end
    bool disk_full = false;    // it failed for want of space: the next job would too
};

// What a job starts from, for the diagnostics log.
struct JobStarted {
    std::string source;
    std::string summary;  // what the probe read of it, "" when unreadable
    double seconds = 0;         // its length as read, 0 when unknown
    double header_seconds = 0;  // what its header claimed instead, when that was plainly wrong; else 0
    ConversionOptions options;
    std::string output;   // the path it will write
};

// One encoder tried by a job, and how that try ended.
struct EncoderAttempt {
    std::string encoder;
    bool succeeded = false;
    std::string why;  // the failure's cause; "" when it succeeded
};

// What was read of a newly chosen source.
struct SourceSummary {
    std::string name;
    std::string meta;     // "1920×1080 · 30 fps · 12.3 MB", or "" when unreadable
    std::string problem;  // what stops it from being converted; "" when nothing does
    double duration = 0;  // seconds, when known and the file converts; else 0
    std::vector<std::string> sound_tracks;  // each track's label, in the file's order
    int default_sound_track = 0;            // the one converted unless another is chosen
};

// A job's output in place.
struct SavedOutput {
    std::string name;
    std::string folder;  // as the user knows it
    std::uintmax_t bytes = 0;
    std::string route;        // how its frames were made: "ai", "motion", "repeat" or "reduce"
    std::string route_label;  // the same in the user's words
};

// A video in the list to convert, and where it stands.
enum class RowState { reading, waiting, unusable, converting, done, failed, cancelled };
struct QueueRow {
    int id = 0;
    std::string path;
    std::string name;
    RowState state = RowState::reading;
    std::string meta;     // its summary once read
    std::string reason;   // why it cannot be converted or failed; what a finished one saved
    double duration = 0;  // seconds, when known
    std::string output;   // the output it writes, once started
    std::optional<ConversionOptions> options;  // the options it started with
};

// How a run of the list ended.
struct QueueTally {
    int converted = 0;
    int failed = 0;
    int cancelled = 0;
    int waiting = 0;              // rows left for later
    std::string stopped_because;  // why the run stopped before its end (a full disk), or ""
};

// Each call must swallow its own failures: telling the user never changes what the
// engine does. Calls come from the engine's threads.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    virtual void progress(const JobProgress& report) = 0;
    // The job's one final report.
    virtual void job_ended(const JobOutcome& outcome) = 0;
    // Sent before the final report of a job that wrote its output.
    virtual void output_saved(const SavedOutput& output) = 0;
    // A new source was chosen and is being read: the old one's strip goes now.
    virtual void source_chosen(const std::string& name) = 0;
    virtual void source_read(const SourceSummary& summary) = 0;
    // The strip of the current source, as frame files in time order (readable only
    // during the call); none when the source has no preview.
    virtual void preview_ready(const std::vector<std::filesystem::path>& frames) = 0;
    // A short note for the user, e.g. why a new source was refused.
    virtual void notice(const std::string& text) = 0;

    // For the diagnostics log; nothing by default. A job's start, every child it
    // starts (as its argument list), and each encoder it tries.
    virtual void job_started(const JobStarted&) {}
    virtual void command_started(const std::vector<std::string>& /*argv*/) {}
    virtual void encoder_tried(const EncoderAttempt&) {}

    // The list of videos: rows added at its end, a row that changed, the rows left in
    // their order (after a removal or a move), and a run's end. Nothing by default.
    virtual void queue_rows_added(const std::vector<QueueRow>&) {}
    virtual void queue_row_changed(const QueueRow&) {}
    // A row's small picture, as JPEG bytes, once its summary is read.
    virtual void queue_row_picture(int /*id*/, const std::string& /*jpeg*/) {}
    virtual void queue_order_changed(const std::vector<int>& /*ids*/) {}
    virtual void queue_ended(const QueueTally&) {}
};

}  // namespace ovri
