/*
 * Keeps a list of files and converts them one at a time in list order. Reader threads check each
 * added file and turn its row from reading to waiting or unusable; a single runner thread hands
 * the first waiting row to job_, whose end comes back through JobRelay to job_ended, which frees
 * the runner for the next. The rows and the run's state are shared under mu_, and a change that
 * gives a thread work is followed by a notify on wake_. Where cancel_mu_ is needed as well, it is
 * taken before mu_.
 */
#include "engine/job_queue.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/current_source.h"
#include "engine/media_info.h"
#include "engine/output_file.h"
#include "engine/row_picture.h"
#include "engine/source_check.h"
#include "util/background_thread.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace ovri {

namespace fs = std::filesystem;

namespace {

// What a folder's videos are known by; other files in it (pictures, notes) are passed over.
bool video_name(const fs::path& file) {
    static const char* const EXTENSIONS[] = {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv", ".flv",
                                             ".mpg", ".mpeg", ".m2v", ".ts", ".mts", ".m2ts", ".vob", ".3gp",
                                             ".3g2", ".ogv", ".dv", ".mxf", ".asf", ".divx", ".f4v", ".y4m"};
    std::string ext = utf8_from_path(file.extension());
    // Lower case first, so that "CLIP.MP4" matches ".mp4". The unsigned char matters: std::tolower
    // is undefined for the negative values that bytes of non-ASCII text can have as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(EXTENSIONS), std::end(EXTENSIONS), ext) != std::end(EXTENSIONS);
}

// What add() makes one row from. A folder that yields no videos also becomes an Entry, with its
// reason, so that the user sees a row saying why instead of nothing.
struct Entry {
    std::string path;
    std::string reason;  // why it cannot be converted, known already; "" to read it
};

// The videos directly inside folder, by name; hidden files are left out.
std::vector<Entry> folder_videos(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code forms report an unreadable folder without throwing. A failure part-way ends
    // the loop with ec set, and the videos found so far are then dropped for one entry with the
    // reason.
    for (fs::directory_iterator it(path_from_utf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string name = utf8_from_path(file.filename());
        std::error_code kind;
        // kind is kept apart from ec, so that one item whose type cannot be asked does not count
        // as a failed listing. A folder named "trip.mp4" is skipped here.
        if (name.starts_with(".") || !video_name(file) || it->is_directory(kind)) continue;
        found.push_back(utf8_from_path(file));
    }
    if (ec) return {{folder, "This folder cannot be read: " + ec.message()}};
    if (found.empty()) return {{folder, "No videos directly in this folder"}};
    // The iterator promises no order. This one compares bytes: "clip10.mp4" comes before
    // "clip2.mp4", and "B.mp4" before "a.mp4".
    std::sort(found.begin(), found.end());
    std::vector<Entry> entries;
    for (auto& path : found) entries.push_back({std::move(path), ""});
    return entries;
}

// out with " (n)" before its extension: "clip_ovri_60fps (2).mp4".
std::string numbered(const std::string& out, int n) {
    const std::size_t dot = out.rfind('.');
    const std::string tag = " (" + std::to_string(n) + ")";
    // A dot inside a folder's name is no extension. In "/a.b/clip" the last dot is at 2 and the
    // file name starts at 5, so the tag goes at the end: "/a.b/clip (2)".
    if (dot == std::string::npos || dot < out.size() - file_name_of(out).size()) return out + tag;
    return out.substr(0, dot) + tag + out.substr(dot);
}

// Unusable is left out: such a row never ran, so clear_finished keeps it and requeue refuses it.
bool finished(RowState state) {
    return state == RowState::done || state == RowState::failed || state == RowState::cancelled;
}
// A row the run will still convert: being read, or read and waiting.
bool still_to_run(const QueueRow& r) { return r.state == RowState::reading || r.state == RowState::waiting; }
// The rows move() may shift. Unlike still_to_run it takes in unusable rows, which hold a place in
// the list though the run passes over them.
bool not_started(RowState state) {
    return state == RowState::reading || state == RowState::waiting || state == RowState::unusable;
}

}  // namespace

// Joins the counts above zero: 2 converted, 1 failed and 1 waiting give "2 converted, 1 failed, 1
// still waits". stopped_because is not part of the text.
std::string queue_tally_text(const QueueTally& t) {
    std::vector<std::string> parts;
    const auto count = [&](int n, const char* what) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + what);
    };
    count(t.converted, "converted");
    count(t.failed, "failed");
    count(t.cancelled, "cancelled");
    count(t.waiting, t.waiting == 1 ? "still waits" : "still wait");
    if (parts.empty()) return "Nothing converted";
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text;
}

// Stands between job_ and the listeners. Events pass straight through except a job's end, which
// the queue books first, so that its rows and tally are up to date when listeners are told.
class JobQueue::JobRelay final : public EngineEvents {
public:
    JobRelay(EngineEvents& out, JobQueue& queue) : out_(out), queue_(queue) {}
    void progress(const JobProgress& report) override { out_.progress(report); }
    void job_ended(const JobOutcome& outcome) override {
        // The run is over before anyone hears of its last job's end, so that a Start
        // made on hearing it is taken; the run's end is told after the job's.
        const auto run_end = queue_.job_ended(outcome);
        out_.job_ended(outcome);
        if (run_end) out_.queue_ended(*run_end);
    }
    void output_saved(const SavedOutput& output) override { out_.output_saved(output); }
    void source_chosen(const std::string& name) override { out_.source_chosen(name); }
    void source_read(const SourceSummary& summary) override { out_.source_read(summary); }
    void preview_ready(const std::vector<fs::path>& frames) override { out_.preview_ready(frames); }
    void notice(const std::string& text) override { out_.notice(text); }
    void job_started(const JobStarted& start) override { out_.job_started(start); }
    void command_started(const std::vector<std::string>& argv) override { out_.command_started(argv); }
    void encoder_tried(const EncoderAttempt& attempt) override { out_.encoder_tried(attempt); }

private:
    EngineEvents& out_;
    JobQueue& queue_;
};

// job_ is built from *relay_, so relay_ has to come before job_ in the class: members are built in
// their declared order, not in the order written here. The threads start in the body, once every
// member exists.
JobQueue::JobQueue(ToolPaths tools, EngineEvents& events, CurrentSource& source,
                   HardwareEncoderCheck& hardware, ProcessRunner& runner, int readers)
    : tools_(std::move(tools)),
      events_(events),
      source_(source),
      relay_(std::make_unique<JobRelay>(events, *this)),
      job_(tools_, *relay_, source, hardware, runner),
      runner_(runner) {
    // At least one reader, or rows would stay in reading and a run would wait for them without
    // end.
    for (int i = 0; i < std::max(1, readers); ++i) {
        reading_slots_.push_back(std::make_shared<ChildSlot>(runner_));
        // Each reader has a slot of its own, so that all of them can be stopped at once. The
        // thread holds a copy of the shared pointer, since reading_slots_ may move its elements as
        // it grows.
        readers_.emplace_back([this, slot = reading_slots_.back()] { run_guarded([&] { read_rows(*slot); }); });
    }
    runner_thread_ = std::thread([this] { run_guarded([&] { run_rows(); }); });
}

JobQueue::~JobQueue() { stop_and_join(); }

// The flags are set first, so that the runner does not take another row when the current job
// stops, and no run end is announced. Then the tools are stopped, and only then are the threads
// joined, as a reader may be waiting for its tool. The joinable checks let the destructor call
// this again after an earlier call.
void JobQueue::stop_and_join() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        run_active_ = false;
    }
    wake_.notify_all();
    for (auto& slot : reading_slots_) slot->cancel();
    job_.stop_and_join();
    for (auto& reader : readers_)
        if (reader.joinable()) reader.join();
    if (runner_thread_.joinable()) runner_thread_.join();
}

// Call with mu_ held. The pointer is good only until the lock is released or rows_ gains or loses
// a row; code that lets go of the lock keeps the id and looks again.
QueueRow* JobQueue::find(int id) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const QueueRow& r) { return r.id == id; });
    return it == rows_.end() ? nullptr : &*it;
}
// The cast only shares the search above; nothing is changed through it.
const QueueRow* JobQueue::find(int id) const { return const_cast<JobQueue*>(this)->find(id); }

// Returns the new rows' ids in the order of the paths, a folder giving one for each of its videos.
// Rows that turn out unusable get an id too. Empty once the queue is stopping.
std::vector<int> JobQueue::add(const std::vector<std::string>& paths) {
    // The file system is asked before the lock: a folder of a thousand videos is listed once.
    std::vector<Entry> entries;
    for (const auto& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path_from_utf8(path), ec)) {
            auto videos = folder_videos(path);
            entries.insert(entries.end(), videos.begin(), videos.end());
        } else {
            // A path that does not exist lands here as well: its row is added, and the reader
            // finds out what is wrong with it.
            entries.push_back({path, ""});
        }
    }
    std::vector<QueueRow> added;
    std::vector<int> ids;
    {
        std::lock_guard lock(mu_);
        if (stopping_) return {};
        for (auto& entry : entries) {
            QueueRow row;
            row.id = next_id_++;
            row.path = entry.path;
            row.name = file_name_of(entry.path);
            if (row.name.empty()) row.name = entry.path;
            row.reason = entry.reason;
            if (row.reason.empty()) {
                // Compares the path's exact text. Rows added earlier in this loop count, so a path
                // given twice makes one row to read and one unusable row. Finished rows do not
                // count: a converted file may be added again.
                const bool waits_already =
                    std::any_of(rows_.begin(), rows_.end(), [&](const QueueRow& r) {
                        return r.path == entry.path && (r.state == RowState::reading || r.state == RowState::waiting ||
                                                        r.state == RowState::converting);
                    });
                if (waits_already) row.reason = "Already in the list";
            }
            row.state = row.reason.empty() ? RowState::reading : RowState::unusable;
            rows_.push_back(row);
            added.push_back(row);
            ids.push_back(row.id);
        }
        // Sent before mu_ is released. The readers need that lock to take a row, so listeners hear
        // of a row before they hear of any change to it.
        if (!added.empty()) events_.queue_rows_added(added);
        save_waiting_list();
    }
    wake_.notify_all();
    return ids;
}

// The row being converted stays, as job_ended still has to book its result. A row being read may
// go: its reader no longer finds the id and drops what it read.
bool JobQueue::remove(int id) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const QueueRow& r) { return r.id == id; });
    if (it == rows_.end() || it->state == RowState::converting) return false;
    rows_.erase(it);
    order_changed();
    save_waiting_list();
    return true;
}

bool JobQueue::move(int id, int index) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const QueueRow& r) { return r.id == id; });
    if (it == rows_.end() || !not_started(it->state)) return false;
    QueueRow row = std::move(*it);
    rows_.erase(it);
    // index is the place in the list once the row is taken out: with A, B, C, moving A to 1 gives
    // B, A, C. Values outside the list are clamped to its ends.
    const auto place = std::clamp<long>(index, 0, long(rows_.size()));
    rows_.insert(rows_.begin() + place, std::move(row));
    order_changed();
    save_waiting_list();
    return true;
}

void JobQueue::clear_finished() {
    std::lock_guard lock(mu_);
    const auto before = rows_.size();
    std::erase_if(rows_, [](const QueueRow& r) { return finished(r.state); });
    // No save is needed here: finished rows are not in the waiting list.
    if (rows_.size() != before) order_changed();
}

// Sends a finished row back through reading, so that the file is checked afresh before it runs
// again. Its old output and options are cleared, and the run that takes it up gives it new ones.
bool JobQueue::requeue(int id) {
    std::lock_guard lock(mu_);
    QueueRow* row = find(id);
    if (!row || !finished(row->state)) return false;
    row->state = RowState::reading;
    row->reason.clear();
    row->output.clear();
    row->options.reset();
    changed(*row);
    save_waiting_list();
    wake_.notify_all();
    return true;
}

// Call with mu_ held. Failed and cancelled rows do not hold on to their names, so a later row may
// use them. Files on disk are not looked at.
std::set<std::string> JobQueue::outputs_in_use() const {
    std::set<std::string> taken;
    for (const auto& r : rows_)
        if ((r.state == RowState::converting || r.state == RowState::done) && !r.output.empty()) taken.insert(r.output);
    return taken;
}

std::string JobQueue::distinct_output(const std::string& path, const ConversionOptions& options,
                                      std::set<std::string>& taken) const {
    const std::string plain = output_path_for(path, options.fps, options.output_folder);
    std::string out = plain;
    // Numbers are put on the plain name each time, so tags do not pile up: "clip.mp4", then "clip
    // (2).mp4", then "clip (3).mp4". The name goes into taken, so that the next call with the same
    // set avoids it.
    for (int n = 2; taken.contains(out); ++n) out = numbered(plain, n);
    taken.insert(out);
    return out;
}

// Foretells the names run_rows will give, by walking the rows in the same order with the same
// helper. The result holds only as long as the list and the options stay as they are.
std::vector<JobQueue::PlannedOutput> JobQueue::planned_outputs(const ConversionOptions& options) const {
    std::vector<PlannedOutput> plans;
    {
        std::lock_guard lock(mu_);
        std::set<std::string> taken = outputs_in_use();
        for (const auto& r : rows_) {
            if (r.state != RowState::waiting && r.state != RowState::reading) continue;
            plans.push_back({r.id, distinct_output(r.path, options, taken)});
        }
    }
    // The file system is asked outside the lock.
    const std::optional<std::string> folder_problem =
        options.output_folder.empty() ? std::nullopt : output_folder_problem(options.output_folder);
    for (auto& plan : plans) {
        std::error_code ec;
        // A file that cannot be asked about counts as not there.
        plan.exists = fs::exists(path_from_utf8(plan.output), ec) && !ec;
        // A problem with the folder goes before one with the name and holds for each plan. exists
        // is cleared, since no file would be replaced.
        if (folder_problem) {
            plan.blocked = *folder_problem;
            plan.exists = false;
        } else if (auto problem = output_name_problem(plan.output)) {
            plan.blocked = *problem;
        }
    }
    return plans;
}

// Opens a run and wakes the runner; the job itself starts on that thread. The options are copied
// for the whole run, so rows added while it goes on are converted with them too. False when a run
// is active, the queue is stopping or no row is left to run.
bool JobQueue::start(const ConversionOptions& options) {
    {
        std::lock_guard lock(mu_);
        if (stopping_ || run_active_) return false;
        const bool any = std::any_of(rows_.begin(), rows_.end(), still_to_run);
        if (!any) return false;
        run_active_ = true;
        stop_after_current_ = false;
        // A run stopped between two rows can end with NEXT_ROW still set; left there, it would
        // cancel this run's first row.
        cancel_row_ = 0;
        tally_ = {};
        run_options_ = options;
    }
    wake_.notify_all();
    return true;
}

// Stops the current row, and with rest the whole run; without it the run goes on to the next row.
// Does nothing when no run is active.
void JobQueue::cancel(bool rest) {
    // Held until the job is stopped, so that it cannot reach a job started after it.
    std::lock_guard cancelling(cancel_mu_);
    {
        std::lock_guard lock(mu_);
        if (!run_active_) return;
        if (rest) stop_after_current_ = true;
        // Between two rows the cancel is the next row's: it never starts.
        cancel_row_ = current_ != 0 ? current_ : NEXT_ROW;
    }
    wake_.notify_all();
    // Called after mu_ is released, because the job's end is booked by job_ended, which needs that
    // lock.
    job_.cancel();
}

bool JobQueue::running() const {
    std::lock_guard lock(mu_);
    return run_active_;
}

std::vector<QueueRow> JobQueue::rows() const {
    std::lock_guard lock(mu_);
    return rows_;
}

// Gives a copy, as a pointer into rows_ could not be used once the lock is gone.
std::optional<QueueRow> JobQueue::row(int id) const {
    std::lock_guard lock(mu_);
    const QueueRow* r = find(id);
    return r ? std::optional<QueueRow>(*r) : std::nullopt;
}

// The same rows that save_waiting_list writes; the one being converted is not among them.
std::vector<std::string> JobQueue::waiting_paths() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> paths;
    for (const auto& r : rows_)
        if (still_to_run(r)) paths.push_back(r.path);
    return paths;
}

// Each reader thread's loop. mu_ is held while it picks work and books results, and released while
// a tool runs, so that the list stays usable during a slow read.
void JobQueue::read_rows(ChildSlot& slot) {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        // Summaries come first: a row's picture waits until every row is read, and until
        // the list holds two rows (one file alone is shown by its strip, not a row).
        auto it = std::find_if(rows_.begin(), rows_.end(), [this](const QueueRow& r) {
            // A row's state stays reading for the whole read, so being_read_ is what keeps two
            // readers off the same row.
            return r.state == RowState::reading && !being_read_.contains(r.id);
        });
        if (it == rows_.end() && !pictures_wanted_.empty() && rows_.size() >= 2) {
            PictureWanted wanted = std::move(pictures_wanted_.front());
            pictures_wanted_.pop_front();
            lock.unlock();
            std::optional<std::string> jpeg;
            try {
                jpeg = make_row_picture(tools_.ffmpeg, wanted.path, wanted.info, slot);
            } catch (const JobCancelled&) {
                lock.lock();
                break;  // the queue is stopping
            } catch (const std::exception&) {
                // A row without a picture still converts.
            }
            lock.lock();
            // The row may have been removed while its picture was made; then the picture is
            // dropped.
            if (jpeg && find(wanted.id)) events_.queue_row_picture(wanted.id, *jpeg);
            continue;
        }
        if (it == rows_.end()) {
            // Waits without a condition: after each wake the loop looks everything over again, so
            // a needless wake does no harm.
            wake_.wait(lock);
            continue;
        }
        // Copied out, because the iterator may not be valid once the lock is released.
        const int id = it->id;
        const std::string path = it->path;
        being_read_.insert(id);
        lock.unlock();

        MediaInfo info;
        // Missing tools are named first and keep that place: a read that then fails does not
        // replace the note with its own error.
        std::string problem = missing_tools_note(tools_);
        try {
            info = source_.info(path, &slot);
            source_.keep(path, info);  // kept only while path is the shown file
            if (problem.empty()) problem = source_problem(info, path);
        } catch (const JobCancelled&) {
            lock.lock();
            being_read_.erase(id);
            break;  // the queue is stopping
        } catch (const std::exception& e) {
            if (problem.empty()) problem = e.what();
        }

        lock.lock();
        being_read_.erase(id);
        QueueRow* row = find(id);
        if (!row || row->state != RowState::reading) continue;  // removed or changed meanwhile
        row->meta = info.summary;
        row->duration = info.duration;
        row->reason = problem;
        row->state = problem.empty() ? RowState::waiting : RowState::unusable;
        changed(*row);
        save_waiting_list();
        // Comes after the row has taken its summary and duration, since info is moved away here.
        if (problem.empty() && info.has_video) pictures_wanted_.push_back({id, path, std::move(info)});
        // The runner may be waiting for this very row, and another reader may now have a picture
        // to make.
        wake_.notify_all();
    }
}

// The runner thread's loop, the one place where jobs are started. current_ is not 0 from the
// moment a row is taken until job_ended clears it, which keeps a second job from starting beside
// the first.
void JobQueue::run_rows() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
        if (!run_active_ || current_ != 0) {
            wake_.wait(lock);
            continue;
        }
        // The rows go in the list's order: one still being read is waited for.
        QueueRow* next = nullptr;
        // The search stops at the first row that is unread or waiting. With done, reading,
        // waiting, the third row is ready but the run still waits for the second.
        bool unread = false;
        for (auto& r : rows_) {
            if (r.state == RowState::reading) {
                unread = true;
                break;
            }
            if (r.state == RowState::waiting) {
                next = &r;
                break;
            }
        }
        if (unread && !stop_after_current_) {
            wake_.wait(lock);
            continue;
        }
        // Ends the runs that job_ended does not, such as one whose last unread row proved
        // unusable, or one stopped between two rows. Rows not yet run keep their state and are
        // counted as waiting.
        if (!next || stop_after_current_) {
            events_.queue_ended(end_run());
            continue;
        }
        if (cancel_row_ == NEXT_ROW) {
            // Used up by this one row, so the rows after it still run.
            cancel_row_ = 0;
            next->state = RowState::cancelled;
            next->reason = "Conversion stopped";
            ++tally_.cancelled;
            changed(*next);
            save_waiting_list();
            // Told as the job it would have been.
            events_.job_ended({JobEnd::cancelled, "Cancelled", "Conversion stopped"});
            continue;
        }
        // The name is settled only now, against rows that are done; names foretold by
        // planned_outputs are not reserved.
        std::set<std::string> taken = outputs_in_use();
        next->output = distinct_output(next->path, run_options_, taken);
        next->options = run_options_;
        next->reason.clear();
        next->state = RowState::converting;
        // Set before the lock is released, so that a cancel from here on is meant for this row and
        // job_ended can find it.
        current_ = next->id;
        changed(*next);
        save_waiting_list();
        // Copies for use without the lock: next points into rows_, which other threads may change
        // by then.
        const std::string path = next->path, output = next->output;
        const ConversionOptions options = run_options_;
        lock.unlock();
        bool started = false;
        {
            // Held over both the start and the check below. A cancel that came earlier has left
            // its mark in cancel_row_; a later one waits here and then finds the job started.
            std::lock_guard cancelling(cancel_mu_);
            started = job_.start(path, options, output);
            bool cancelled_meanwhile = false;
            {
                std::lock_guard again(mu_);
                // A very short job may have ended already, leaving current_ and cancel_row_ both
                // 0; the test against 0 keeps that from passing for a cancel.
                cancelled_meanwhile = started && cancel_row_ != 0 && cancel_row_ == current_;
            }
            // The cancel came while the job was being started.
            if (cancelled_meanwhile) job_.cancel();
        }
        lock.lock();
        if (!started) {
            // Only the program's end refuses a start here.
            if (QueueRow* row = find(current_)) {
                row->state = RowState::failed;
                row->reason = "The conversion could not start";
                changed(*row);
            }
            current_ = 0;
            run_active_ = false;
        }
    }
}

// Call with mu_ held. The tally is returned as a copy, so that JobRelay can announce it after the
// lock is released.
QueueTally JobQueue::end_run() {
    run_active_ = false;
    QueueTally tally = tally_;
    tally.waiting = int(std::count_if(rows_.begin(), rows_.end(), still_to_run));
    return tally;
}

// Books the job's result on its row and in the tally. Returns the tally when this was the run's
// last job, and nullopt when the run goes on or was already closed by stop_and_join.
std::optional<QueueTally> JobQueue::job_ended(const JobOutcome& outcome) {
    std::optional<QueueTally> run_end;
    {
        std::lock_guard lock(mu_);
        if (QueueRow* row = find(current_)) {
            switch (outcome.end) {
                case JobEnd::done:
                    row->state = RowState::done;
                    // The file the job reports takes the place of the name planned at its start.
                    row->output = outcome.output;
                    ++tally_.converted;
                    break;
                case JobEnd::failed:
                    row->state = RowState::failed;
                    ++tally_.failed;
                    break;
                case JobEnd::cancelled:
                    row->state = RowState::cancelled;
                    ++tally_.cancelled;
                    break;
            }
            row->reason = outcome.note;
            changed(*row);
        }
        // Every later row would meet the same full disk.
        if (outcome.disk_full && run_active_) {
            // Makes the test below end the run at once; the remaining rows stay waiting and can be
            // started again.
            stop_after_current_ = true;
            tally_.stopped_because = outcome.note;
        }
        // A cancel meant for this job ends with it, even if it came too late to stop it, and does
        // not reach the next row.
        if (cancel_row_ == current_) cancel_row_ = 0;
        current_ = 0;
        // Nothing left to run (nothing waits, nothing is being read): the run ends here.
        const bool more = std::any_of(rows_.begin(), rows_.end(), still_to_run);
        if (run_active_ && (stop_after_current_ || !more)) run_end = end_run();
    }
    wake_.notify_all();
    return run_end;
}

// Called with mu_ held, so that listeners hear the changes in the order they were made.
void JobQueue::changed(const QueueRow& row) { events_.queue_row_changed(row); }

// Sends every id in its new order, so a removed row shows by being absent.
void JobQueue::order_changed() {
    std::vector<int> ids;
    for (const auto& r : rows_) ids.push_back(r.id);
    events_.queue_order_changed(ids);
}

// Forgetting the last saved text makes the list be written at once. With no row left to run this
// removes the file, so a list from an earlier session has to be read with read_waiting_list first.
void JobQueue::keep_waiting_list_in(const fs::path& file) {
    std::lock_guard lock(mu_);
    waiting_list_ = file;
    saved_list_.reset();
    save_waiting_list();
}

void JobQueue::forget_waiting_list() {
    std::lock_guard lock(mu_);
    if (!waiting_list_) return;
    std::error_code ec;
    fs::remove(*waiting_list_, ec);
    // With no file set, later calls of save_waiting_list do nothing until keep_waiting_list_in is
    // called again.
    waiting_list_.reset();
}

// Gives the paths in their saved order, without asking whether the files still exist. A missing
// file gives an empty list; entries that are not text, or are empty, are skipped.
std::vector<std::string> JobQueue::read_waiting_list(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::vector<std::string> paths;
    try {
        const auto doc = nlohmann::json::parse(in);
        for (const auto& p : doc)
            if (p.is_string() && !p.get<std::string>().empty()) paths.push_back(p.get<std::string>());
    } catch (const std::exception&) {
        return {};  // a list cut off by the crash it was kept for: nothing to offer
    }
    return paths;
}

// Call with mu_ held, after any change that can alter which rows are still to run or their order.
void JobQueue::save_waiting_list() {
    if (!waiting_list_) return;
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& r : rows_)
        if (still_to_run(r)) paths.push_back(r.path);
    // By default dump throws on text that is not valid UTF-8; here the bad bytes are replaced, so
    // an odd file name cannot stop the save.
    const std::string text = paths.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Many changes leave the list as it was, such as a row going from reading to waiting; those
    // cost no write.
    if (saved_list_ == text) return;
    saved_list_ = text;
    std::error_code ec;
    if (paths.empty()) {
        fs::remove(*waiting_list_, ec);
        return;
    }
    // Written beside and moved over, so that a kill mid-write leaves the last whole list.
    fs::create_directories(waiting_list_->parent_path(), ec);
    fs::path part = *waiting_list_;
    part += ".part";
    {
        // The block closes the stream before the file is moved into place.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        // After a failed write, on a full disk for example, the earlier list stays as it is.
        if (!out.flush()) return;
    }
    replace_file(part, *waiting_list_, ec);
}

}  // namespace ovri
