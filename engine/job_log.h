// A job's story as text for a diagnostics log, as a support person needs it: the
// source and its summary, the options, every command line run, each encoder tried and
// how that ended, and the outcome with its reason, time taken and output. The engine
// writes no file: whoever owns the log passes where the text goes.
#pragma once

#include <functional>
#include <string>

#include "engine/engine_events.h"

namespace ovri {

// Hears a job's events (alongside the page) and writes each as one record: whole lines
// ending in '\n', each line starting "[job] ", at most MAX_RECORD_CHARS characters.
class JobLog final : public EngineEvents {
public:
    static constexpr std::size_t MAX_RECORD_CHARS = 8000;

    // write gets each record whole, from the job's thread; it must not throw.
    explicit JobLog(std::function<void(const std::string& record)> write) : write_(std::move(write)) {}

    void job_started(const JobStarted& start) override;
    void command_started(const std::vector<std::string>& argv) override;
    void encoder_tried(const EncoderAttempt& attempt) override;
    void job_ended(const JobOutcome& outcome) override;

    // The page's events are no part of the story.
    void progress(const JobProgress&) override {}
    void output_saved(const SavedOutput&) override {}
    void source_chosen(const std::string&) override {}
    void source_read(const SourceSummary&) override {}
    void preview_ready(const std::vector<std::filesystem::path>&) override {}
    void notice(const std::string&) override {}

private:
    void write(const std::string& lines) const;

    std::function<void(const std::string&)> write_;
};

// The options as a person reads them: "60 fps, h264, hardware encoder on, ...".
std::string options_text(const ConversionOptions& options);
// A job's end in one word: "done", "failed" or "cancelled".
const char* job_end_name(JobEnd end);

}  // namespace ovri
