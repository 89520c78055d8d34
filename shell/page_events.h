// The engine's events as page calls: each event becomes its script call into the page
// (ovriProgress, ovriJobEnded, ovriFileChosen, ovriFileLoaded, ovriPreview, ovriNotice,
// ovriOutput); each also goes to an observer when one is set.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "engine/engine_events.h"

namespace ovri {

// Where page calls go. The main window connects it to its page; tests capture it. It
// must swallow every failure.
using PageSink = std::function<void(const std::string& script)>;
// Hears every run's end (on the queue's thread), with the last job's end, e.g. to tell
// the desktop when the window is not in front.
using RunEndListener = std::function<void(const QueueTally& tally, const JobOutcome& last)>;

class PageEvents final : public EngineEvents {
public:
    // Both are set before any engine thread starts.
    void set_sink(PageSink sink) { sink_ = std::move(sink); }
    void set_run_end_listener(RunEndListener listener) { run_end_ = std::move(listener); }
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
    void queue_rows_added(const std::vector<QueueRow>& rows) override;
    void queue_row_changed(const QueueRow& row) override;
    void queue_row_picture(int id, const std::string& jpeg) override;
    void queue_order_changed(const std::vector<int>& ids) override;
    void queue_ended(const QueueTally& tally) override;

private:
    PageSink sink_;
    RunEndListener run_end_;
    std::mutex last_mu_;
    JobOutcome last_;  // the last job's end, for the run's
    EngineEvents* observer_ = nullptr;
};

}  // namespace ovri
