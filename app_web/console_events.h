// The engine's events for a run without a window: each file's progress on standard
// error (one line rewritten in place on a terminal; plain lines otherwise, at each
// whole 5 % and each change of phase, so a log stays short), and the job's final
// report handed to whoever waits for it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine_events.h"

namespace ovri {

class ConsoleEvents : public EngineEvents {
public:
    // Progress goes to out; live: as one line rewritten in place, at most columns wide.
    ConsoleEvents(std::FILE* out, bool live, int columns);

    // A new file: its lines begin with label ("[2/5] clip.mov") and say it is being read.
    void begin_file(const std::string& label);
    // Forgets the final report of the job before; call before starting the next job.
    void expect_job();
    // Waits for the final report of the job started after expect_job().
    struct Ending {
        JobEnd end = JobEnd::failed;
        std::string note;
    };
    Ending wait_for_job_end();
    // The file is finished with: a live line is cleared, so its result line stands alone.
    void end_file();

    void progress(const JobProgress& report) override;
    void job_ended(const JobOutcome& outcome) override;
    void output_saved(const SavedOutput&) override {}
    void source_chosen(const std::string&) override {}
    void source_read(const SourceSummary&) override {}
    void preview_ready(const std::vector<std::filesystem::path>&) override {}
    void notice(const std::string& text) override;

private:
    // Writes status after the label: in place when live, else as a line. Called locked.
    void show(const std::string& status);
    void clear_live_line();  // called locked

    std::FILE* const out_;
    const bool live_;
    const int columns_;

    std::mutex mu_;
    std::condition_variable ended_cv_;
    std::optional<Ending> ending_;
    std::string label_;
    bool line_shown_ = false;  // a live line is on screen
    std::string last_stage_;   // phase and note of the last plain line
    int last_step_ = -1;       // the whole 5 % step of the last plain line
};

// The progress text of a report: "Encoding 42%", "Encoding 42.5% · <note>".
std::string progress_text(const JobProgress& report);

// text cut to at most columns characters (code points), ending in "…" when cut.
std::string fit_to_columns(const std::string& text, int columns);

}  // namespace ovri
