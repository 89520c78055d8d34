/*
 * Stores engine events under one mutex and lets a test block until the stored data meets a
 * condition. The event methods append through record, which bumps a change counter and wakes
 * waiters; the accessors hand out copies taken under the same mutex, so a test thread can read
 * while the engine still reports. wait_for is the base of the other waits and relies on that
 * counter to catch events that arrive between two tests of its condition. convert_once puts the
 * recorder to work: it starts a job, waits for one end and returns the first outcome.
 */
#include "tests/support/event_recorder.h"

#include <algorithm>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "tests/support/test_support.h"
#include "util/path_text.h"

namespace ovri {

std::ostream& operator<<(std::ostream& out, JobEnd end) {
    switch (end) {
        case JobEnd::done: return out << "done";
        case JobEnd::failed: return out << "failed";
        case JobEnd::cancelled: return out << "cancelled";
    }
    // Reached only by a value outside the three names, such as one cast from an integer; a failed
    // check then still prints something.
    return out << "?";
}

namespace test {

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << "{" << e.end << ", \"" << e.phase << "\", \"" << e.note << "\"}";
}

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.percent << ", \"" << r.phase << "\", \"" << r.note << "\"}";
}

void EventRecorder::progress(const JobProgress& r) {
    // Both lists grow in one locked step, so entry i of reports_ and entry i of progress_ describe
    // the same event.
    record([&] {
        reports_.push_back({r.percent, r.phase, r.note});
        progress_.push_back(r);
    });
}
void EventRecorder::job_ended(const JobOutcome& o) { record([&] { outcomes_.push_back(o); }); }
void EventRecorder::output_saved(const SavedOutput& o) { record([&] { outputs_.push_back(o); }); }
void EventRecorder::source_chosen(const std::string& name) { record([&] { chosen_.push_back(name); }); }
void EventRecorder::source_read(const SourceSummary& s) { record([&] { summaries_.push_back(s); }); }
void EventRecorder::preview_ready(const std::vector<std::filesystem::path>&) { record([&] { ++previews_; }); }
void EventRecorder::notice(const std::string& text) { record([&] { notices_.push_back(text); }); }
void EventRecorder::job_started(const JobStarted& s) { record([&] { starts_.push_back(s); }); }
void EventRecorder::command_started(const std::vector<std::string>& argv) {
    record([&] { commands_.push_back(argv); });
}
void EventRecorder::encoder_tried(const EncoderAttempt& a) { record([&] { attempts_.push_back(a); }); }
void EventRecorder::queue_rows_added(const std::vector<QueueRow>& rows) {
    // Added rows go in as one change, so a waiter sees the whole batch or none of it. Changed rows
    // go to the same list, which keeps the two kinds in the order they were told.
    record([&] { row_events_.insert(row_events_.end(), rows.begin(), rows.end()); });
}
void EventRecorder::queue_row_changed(const QueueRow& row) { record([&] { row_events_.push_back(row); }); }
void EventRecorder::queue_row_picture(int id, const std::string& jpeg) {
    // A later picture for the same id replaces the earlier one, so the map shows the latest per
    // row and not how many came.
    record([&] { row_pictures_[id] = jpeg; });
}
void EventRecorder::queue_order_changed(const std::vector<int>& ids) { record([&] { orders_.push_back(ids); }); }
void EventRecorder::queue_ended(const QueueTally& tally) { record([&] { tallies_.push_back(tally); }); }
std::vector<QueueRow> EventRecorder::row_events() const { return copy(row_events_); }
std::vector<std::vector<int>> EventRecorder::orders() const { return copy(orders_); }
std::map<int, std::string> EventRecorder::row_pictures() const { return copy(row_pictures_); }
std::vector<QueueTally> EventRecorder::tallies() const { return copy(tallies_); }

std::vector<Report> EventRecorder::reports() const { return copy(reports_); }
std::vector<JobProgress> EventRecorder::progress_reports() const { return copy(progress_); }
std::vector<JobOutcome> EventRecorder::outcomes() const { return copy(outcomes_); }
std::vector<SavedOutput> EventRecorder::outputs() const { return copy(outputs_); }
std::vector<SourceSummary> EventRecorder::summaries() const { return copy(summaries_); }
std::vector<std::string> EventRecorder::notices() const { return copy(notices_); }
std::vector<JobStarted> EventRecorder::starts() const { return copy(starts_); }
std::vector<std::vector<std::string>> EventRecorder::commands() const { return copy(commands_); }
std::vector<EncoderAttempt> EventRecorder::attempts() const { return copy(attempts_); }
int EventRecorder::previews() const { return copy(previews_); }

long EventRecorder::count(const Report& r) const {
    // Locks by itself and counts in place; calling reports() while holding mu_ would deadlock,
    // since the mutex is not recursive.
    std::lock_guard lock(mu_);
    return std::count(reports_.begin(), reports_.end(), r);
}

bool EventRecorder::wait_for(const std::function<bool(const EventRecorder&)>& pred,
                             std::chrono::milliseconds limit) const {
    // Fixed once, before the loop, so that events which wake the waiter without satisfying pred do
    // not extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mu_);
    while (true) {
        // pred takes the lock itself through the accessors, so it runs without it.
        const std::uint64_t seen = changes_;
        lock.unlock();
        const bool ok = pred(*this);
        lock.lock();
        if (ok) return true;
        // For example, seen is 4 and an event raises changes_ to 5 while pred runs: its
        // notification found nobody waiting, so sleeping now could last until the deadline
        // although the condition already holds.
        if (changes_ != seen) continue;  // an event came while pred ran: test again
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            // One last test after the deadline, again without the lock because pred calls the
            // accessors.
            return pred(*this);
        }
    }
}

bool EventRecorder::wait_for_ends(std::size_t n, std::chrono::milliseconds limit) const {
    // Counts the ends since the recorder was made, so a second job on the same recorder needs n =
    // 2.
    return wait_for([n](const EventRecorder& r) { return r.outcomes().size() >= n; }, limit);
}

bool EventRecorder::wait_for_report(const std::function<bool(const Report&)>& pred,
                                    std::chrono::milliseconds limit) const {
    return wait_for(
        [&pred](const EventRecorder& r) {
            // Works on a copy, so pred runs without the lock. Reports that came before this call
            // count too.
            const auto all = r.reports();
            return std::any_of(all.begin(), all.end(), pred);
        },
        limit);
}

JobOutcome convert_once(const std::filesystem::path& source, const ConversionOptions& options) {
    return convert_once(source, options, real_tools());
}

// The recorder, source and encoder check are declared before the job that is given them, so they
// are destroyed after it.
JobOutcome convert_once(const std::filesystem::path& source, const ConversionOptions& options, const ToolPaths& tools) {
    EventRecorder events;
    CurrentSource current(tools.ffprobe);
    const std::string path = utf8_from_path(source);
    current.set(path);
    HardwareEncoderCheck hardware;
    ConversionJob job(tools, events, current, hardware);
    if (!job.start(path, options) || !events.wait_for_ends(1)) return {JobEnd::failed, "", "no end"};
    // Ends the job's work before the outcome is read; front() has an element because
    // wait_for_ends(1) returned true.
    job.stop_and_join();
    return events.outcomes().front();
}

}  // namespace test
}  // namespace ovri
