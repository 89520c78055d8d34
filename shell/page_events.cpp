/*
 * Turns engine events into scripts for the page and then passes the same event to the observer,
 * all on the calling thread. Job starts, commands and encoder attempts go to the observer alone.
 * The end of each job is also kept under a mutex, so that queue_ended can give the run-end
 * listener the last one along with the tally.
 */
#include "shell/page_events.h"

#include <cmath>

#include "util/text_utils.h"
#include "shell/page_script.h"

namespace ovri {

void PageEvents::send(const std::string& script) const {
    if (!sink_) return;
    try {
        sink_(script);
    } catch (...) {
        // A page call never fails its caller.
    }
}

void PageEvents::progress(const JobProgress& r) {
    // Without tenths the percentage is rounded to a whole number, halves away from zero: 42.5 is
    // sent as 43.
    const std::string percent = r.tenths ? format_fixed(r.percent, 1) : std::to_string(std::lround(r.percent));
    send(progress_script(percent, r.phase, r.note));
    if (observer_) observer_->progress(r);
}

void PageEvents::job_ended(const JobOutcome& o) {
    send(job_ended_script(o));
    if (observer_) observer_->job_ended(o);
    // Locked only after the page and observer calls, so neither runs while the mutex is held.
    std::lock_guard lock(last_mu_);
    last_ = o;
}

void PageEvents::queue_rows_added(const std::vector<QueueRow>& rows) {
    send(queue_rows_added_script(rows));
    if (observer_) observer_->queue_rows_added(rows);
}

void PageEvents::queue_row_changed(const QueueRow& row) {
    send(queue_row_script(row));
    if (observer_) observer_->queue_row_changed(row);
}

void PageEvents::queue_row_picture(int id, const std::string& jpeg) {
    send(queue_picture_script(id, jpeg));
    if (observer_) observer_->queue_row_picture(id, jpeg);
}

void PageEvents::queue_order_changed(const std::vector<int>& ids) {
    send(queue_order_script(ids));
    if (observer_) observer_->queue_order_changed(ids);
}

void PageEvents::queue_ended(const QueueTally& tally) {
    send(queue_ended_script(tally));
    if (observer_) observer_->queue_ended(tally);
    if (!run_end_) return;
    // Copied out under the lock, so the listener runs without it and cannot hold up or deadlock
    // with job_ended.
    JobOutcome last;
    {
        std::lock_guard lock(last_mu_);
        last = last_;
    }
    try {
        run_end_(tally, last);
    } catch (...) {
        // Telling the desktop never changes the run's outcome.
    }
}

void PageEvents::output_saved(const SavedOutput& o) {
    send(output_script(o));
    if (observer_) observer_->output_saved(o);
}

void PageEvents::source_chosen(const std::string& name) {
    send(file_chosen_script(name));
    if (observer_) observer_->source_chosen(name);
}

void PageEvents::source_read(const SourceSummary& s) {
    send(file_loaded_script(s));
    if (observer_) observer_->source_read(s);
}

void PageEvents::preview_ready(const std::vector<std::filesystem::path>& frames) {
    std::string script;
    // send guards only the sink call, so building the script needs its own guard. On failure the
    // script stays empty and the no-preview script goes out instead; the observer still gets the
    // frames.
    try {
        script = preview_script(frames);
    } catch (...) {
        // A frame that cannot be read leaves the file without a preview.
    }
    send(script.empty() ? std::string(NO_PREVIEW_SCRIPT) : script);
    if (observer_) observer_->preview_ready(frames);
}

void PageEvents::notice(const std::string& text) {
    send(notice_script(text));
    if (observer_) observer_->notice(text);
}

void PageEvents::job_started(const JobStarted& start) {
    if (observer_) observer_->job_started(start);
}

void PageEvents::command_started(const std::vector<std::string>& argv) {
    if (observer_) observer_->command_started(argv);
}

void PageEvents::encoder_tried(const EncoderAttempt& attempt) {
    if (observer_) observer_->encoder_tried(attempt);
}

}  // namespace ovri
