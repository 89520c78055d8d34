// The engine's events as page calls: each event becomes its script call into the page
// (ovriProgress, ovriJobEnded, ovriFileChosen, ovriFileLoaded, ovriPreview, ovriNotice,
// ovriOutput); each also goes to an observer when one is set.
#pragma once

#include <functional>
#include <string>

#include "engine/engine_events.h"

namespace ovri {

// Where page calls go. The main window connects it to its page; tests capture it. It
// must swallow every failure.
using PageSink = std::function<void(const std::string& script)>;
// Hears every job's end (on the job's thread), e.g. to tell the desktop when the window
// is not in front.
using JobEndListener = std::function<void(JobEnd end, const std::string& phase, const std::string& note)>;

class PageEvents final : public EngineEvents {
public:
    // Both are set before any engine thread starts.
    void set_sink(PageSink sink) { sink_ = std::move(sink); }
    void set_job_end_listener(JobEndListener listener) { job_end_ = std::move(listener); }
    // Also hears every event, after the page (the job log, or a test's recorder).
    void set_observer(EngineEvents* observer) { observer_ = observer; }

    // Any other page call; failures are swallowed.
    void send(const std::string& script) const;

    void progress(const JobProgress& report) override;
    void job_ended(const JobOutcome& outcome) override;
    void output_saved(const SavedOutput& output) override;
    void source_chosen(const std::string& name) override;
    void source_read(const SourceSummary& summary) override;
    void preview_ready(const std::vector<std::filesystem::path>& frames) override;
    void notice(const std::string& text) override;
    void job_started(const JobStarted& start) override;
    void command_started(const std::vector<std::string>& argv) override;
    void encoder_tried(const EncoderAttempt& attempt) override;

private:
    PageSink sink_;
    JobEndListener job_end_;
    EngineEvents* observer_ = nullptr;
};

}  // namespace ovri
