// Records the engine's typed events from any thread; tests wait for the ones they expect
// and check them as values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/conversion_options.h"
#include "engine/engine_events.h"
#include "engine/tools.h"

namespace ovri {

// Readable JobEnd values in test messages.
std::ostream& operator<<(std::ostream& out, JobEnd end);

namespace test {

// A job's end as the user reads it.
struct Ending {
    JobEnd end = JobEnd::failed;
    std::string phase;
    std::string note;
    bool operator==(const Ending&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ending& e);
inline Ending ending_of(const JobOutcome& o) { return {o.end, o.phase, o.note}; }
inline Ending done_saving(const std::string& name) { return {JobEnd::done, "Done \u2713", "Saved: " + name}; }
inline Ending failed(const std::string& phase, const std::string& note) { return {JobEnd::failed, phase, note}; }
inline Ending cancelled() { return {JobEnd::cancelled, "Cancelled", "Conversion stopped"}; }

// A progress report as shown: percent, phase and note.
struct Report {
    double percent = 0;
    std::string phase;
    std::string note;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r);

class EventRecorder final : public EngineEvents {
public:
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

    std::vector<Report> reports() const;
    // The reports as sent, with whether each is shown with a decimal.
    std::vector<JobProgress> progress_reports() const;
    std::vector<JobOutcome> outcomes() const;
    std::vector<SavedOutput> outputs() const;
    std::vector<SourceSummary> summaries() const;
    std::vector<std::string> notices() const;
    std::vector<JobStarted> starts() const;
    std::vector<std::vector<std::string>> commands() const;
    std::vector<EncoderAttempt> attempts() const;
    // Every row as added or changed, in the order told; the orders told; the runs' ends.
    std::vector<QueueRow> row_events() const;
    std::vector<std::vector<int>> orders() const;
    // The rows' pictures told, by row id, as JPEG bytes.
    std::map<int, std::string> row_pictures() const;
    std::vector<QueueTally> tallies() const;
    // How many reports equal r.
    long count(const Report& r) const;
    // How many preview strips arrived, and how many of them had frames.
    int previews() const;

    // Waits until pred holds (checked after every event), or the limit passes; pred's last answer.
    bool wait_for(const std::function<bool(const EventRecorder&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Waits for at least n job ends.
    bool wait_for_ends(std::size_t n, std::chrono::milliseconds limit = std::chrono::minutes(3)) const;
    // Waits for a report that matches pred.
    bool wait_for_report(const std::function<bool(const Report&)>& pred,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

private:
    // Runs change under the lock, then wakes the waiters.
    template <class Change>
    void record(Change change) {
        {
            std::lock_guard lock(mu_);
            change();
            ++changes_;
        }
        cv_.notify_all();
    }
    template <class T>
    T copy(const T& member) const {
        std::lock_guard lock(mu_);
        return member;
    }

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    // Counts the events recorded, so that a waiter notices one that came while it
    // tested its condition without the lock (the notification then finds no waiter).
    std::uint64_t changes_ = 0;
    std::vector<Report> reports_;
    std::vector<JobProgress> progress_;
    std::vector<JobOutcome> outcomes_;
    std::vector<SavedOutput> outputs_;
    std::vector<SourceSummary> summaries_;
    std::vector<std::string> chosen_;
    std::vector<std::string> notices_;
    std::vector<JobStarted> starts_;
    std::vector<std::vector<std::string>> commands_;
    std::vector<EncoderAttempt> attempts_;
    std::vector<QueueRow> row_events_;
    std::vector<std::vector<int>> orders_;
    std::map<int, std::string> row_pictures_;
    std::vector<QueueTally> tallies_;
    int previews_ = 0;
};

// Converts source with options through a real job (the real tools unless given) and
// waits for its end: the outcome, or one marked failed with "no end" when none came.
JobOutcome convert_once(const std::filesystem::path& source, const ConversionOptions& options);
JobOutcome convert_once(const std::filesystem::path& source, const ConversionOptions& options, const ToolPaths& tools);

}  // namespace test
}  // namespace ovri
