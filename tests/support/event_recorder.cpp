#include "tests/support/event_recorder.h"

#include <algorithm>

namespace ovri {

std::ostream& operator<<(std::ostream& out, JobEnd end) {
    switch (end) {
        case JobEnd::done: return out << "done";
        case JobEnd::failed: return out << "failed";
        case JobEnd::cancelled: return out << "cancelled";
    }
    return out << "?";
}

namespace test {

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << "{" << e.end << ", \"" << e.phase << "\", \"" << e.note << "\"}";
}

std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.percent << ", \"" << r.phase << "\", \"" << r.note << "\"}";
}

#define OVRI_RECORD(stmt)                 \
    {                                     \
        std::lock_guard lock(mu_);        \
        stmt;                             \
    }                                     \
    cv_.notify_all()

void EventRecorder::progress(const JobProgress& r) {
    OVRI_RECORD(reports_.push_back({r.percent, r.phase, r.note}); progress_.push_back(r));
}
void EventRecorder::job_ended(const JobOutcome& o) { OVRI_RECORD(outcomes_.push_back(o)); }
void EventRecorder::output_saved(const SavedOutput& o) { OVRI_RECORD(outputs_.push_back(o)); }
void EventRecorder::source_chosen(const std::string& name) { OVRI_RECORD(chosen_.push_back(name)); }
void EventRecorder::source_read(const SourceSummary& s) { OVRI_RECORD(summaries_.push_back(s)); }
void EventRecorder::preview_ready(const std::vector<std::filesystem::path>&) { OVRI_RECORD(++previews_); }
void EventRecorder::notice(const std::string& text) { OVRI_RECORD(notices_.push_back(text)); }
void EventRecorder::job_started(const JobStarted& s) { OVRI_RECORD(starts_.push_back(s)); }
void EventRecorder::command_started(const std::vector<std::string>& argv) { OVRI_RECORD(commands_.push_back(argv)); }
void EventRecorder::encoder_tried(const EncoderAttempt& a) { OVRI_RECORD(attempts_.push_back(a)); }

#undef OVRI_RECORD

#define OVRI_COPY(member)          \
    std::lock_guard lock(mu_);     \
    return member

std::vector<Report> EventRecorder::reports() const { OVRI_COPY(reports_); }
std::vector<JobProgress> EventRecorder::progress_reports() const { OVRI_COPY(progress_); }
std::vector<JobOutcome> EventRecorder::outcomes() const { OVRI_COPY(outcomes_); }
std::vector<SavedOutput> EventRecorder::outputs() const { OVRI_COPY(outputs_); }
std::vector<SourceSummary> EventRecorder::summaries() const { OVRI_COPY(summaries_); }
std::vector<std::string> EventRecorder::notices() const { OVRI_COPY(notices_); }
std::vector<JobStarted> EventRecorder::starts() const { OVRI_COPY(starts_); }
std::vector<std::vector<std::string>> EventRecorder::commands() const { OVRI_COPY(commands_); }
std::vector<EncoderAttempt> EventRecorder::attempts() const { OVRI_COPY(attempts_); }
int EventRecorder::previews() const { OVRI_COPY(previews_); }

#undef OVRI_COPY

long EventRecorder::count(const Report& r) const {
    std::lock_guard lock(mu_);
    return std::count(reports_.begin(), reports_.end(), r);
}

bool EventRecorder::wait_for(const std::function<bool(const EventRecorder&)>& pred,
                             std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mu_);
    while (true) {
        lock.unlock();
        const bool ok = pred(*this);
        lock.lock();
        if (ok) return true;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return pred(*this);
        }
    }
}

bool EventRecorder::wait_for_ends(std::size_t n, std::chrono::milliseconds limit) const {
    return wait_for([n](const EventRecorder& r) { return r.outcomes().size() >= n; }, limit);
}

bool EventRecorder::wait_for_report(const std::function<bool(const Report&)>& pred,
                                    std::chrono::milliseconds limit) const {
    return wait_for(
        [&pred](const EventRecorder& r) {
            const auto all = r.reports();
            return std::any_of(all.begin(), all.end(), pred);
        },
        limit);
}

}  // namespace test
}  // namespace ovri
