// The list of videos to convert: rows added any way the user likes, their summaries
// (then their small pictures) read a few at a time in the background, then converted
// one after another (the encoder already uses every core) through the one conversion job.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/engine_events.h"
#include "engine/media_info.h"

namespace ovri {

// A run's end in a few words: "4 converted, 1 failed", with the rows left waiting.
std::string queue_tally_text(const QueueTally& tally);

class JobQueue {
public:
    // Rows are told to events, and so is every report of the job that converts them.
    // A row of the shown file takes its probe from source, and one read here is kept
    // there for the job. readers: how many summaries are read at once.
    JobQueue(ToolPaths tools, EngineEvents& events, CurrentSource& source, HardwareEncoderCheck& hardware,
             ProcessRunner& runner = system_process_runner(), int readers = 2);
    // Stops the run and the reading, and joins every thread.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Adds each path at the end, in the order given; a folder adds the videos directly
    // inside it, by name. A path already waiting, or one that is not there, still gets its
    // row, which says so. Returns the new rows' ids.
    std::vector<int> add(const std::vector<std::string>& paths);
    // Removes a row that is not being converted; false otherwise.
    bool remove(int id);
    // Moves a row that has not started to place `index` among all rows; false otherwise.
    bool move(int id, int index);
    // Removes the rows that have ended (done, failed, cancelled).
    void clear_finished();
    // A row that has ended waits again (to be converted anew); false for any other row.
    bool requeue(int id);

    // What each waiting row would write with options, in the list's order: no two rows
    // share an output, and none takes the output of a row already converted or converting.
    struct PlannedOutput {
        int id = 0;
        std::string output;
        bool exists = false;   // a file of that name is there already (Start replaces it)
        std::string blocked;   // why that name cannot be written, or ""
    };
    std::vector<PlannedOutput> planned_outputs(const ConversionOptions& options) const;

    // Converts the waiting rows one after another with options, rows added meanwhile
    // included. False when a run is under way, nothing waits or the queue has stopped.
    bool start(const ConversionOptions& options);
    // Cancels the row being converted; with rest, the run stops there and the rows that
    // have not started stay waiting, else the run goes on with the next one.
    void cancel(bool rest);
    // Whether a run is under way.
    bool running() const;
    // At the program's end: the run and the reading stop, and every thread is joined.
    void stop_and_join();

    std::vector<QueueRow> rows() const;
    std::optional<QueueRow> row(int id) const;
    // The rows that have not started, as sources, for the list kept against a crash.
    std::vector<std::string> waiting_paths() const;

    // Each change to the rows that have not started is written to file (one path per
    // line), so that a killed program can offer them again; the file goes once none waits.
    void keep_waiting_list_in(const std::filesystem::path& file);
    // The rows are let go on purpose (the user closed with rows waiting): the file goes.
    void forget_waiting_list();
    // The sources such a file lists; none when it is missing or unreadable.
    static std::vector<std::string> read_waiting_list(const std::filesystem::path& file);

    ConversionJob& job() { return job_; }

private:
    // Tells the queue a job's end before the user hears it.
    class JobRelay;

    void read_rows(ChildSlot& slot);  // a reader's loop, its probes in slot
    void run_rows();        // the runner's loop
    // A job's end: its row updated, and the run's end when nothing follows.
    std::optional<QueueTally> job_ended(const JobOutcome& outcome);
    QueueTally end_run();  // with mu_ held
    QueueRow* find(int id);
    const QueueRow* find(int id) const;
    // The output of path for options, numbered past every output in `taken`.
    std::string distinct_output(const std::string& path, const ConversionOptions& options,
                                std::set<std::string>& taken) const;
    std::set<std::string> outputs_in_use() const;
    // Events are told with mu_ held, so that they arrive in the order of the changes;
    // they must not call back into the queue.
    void changed(const QueueRow& row);
    void order_changed();               // likewise
    void save_waiting_list();           // with mu_ held

    const ToolPaths tools_;
    EngineEvents& events_;
    CurrentSource& source_;
    std::unique_ptr<JobRelay> relay_;
    ConversionJob job_;

    mutable std::mutex mu_;
    std::mutex cancel_mu_;  // a job's start against a cancel; taken before mu_
    std::condition_variable wake_;
    std::vector<QueueRow> rows_;
    int next_id_ = 1;
    bool stopping_ = false;
    // The run under way.
    bool run_active_ = false;
    bool stop_after_current_ = false;
    int current_ = 0;  // the row being converted, 0 when none
    // The row a cancel is for: current_ when it came, NEXT_ROW between rows, 0 for none.
    static constexpr int NEXT_ROW = -1;
    int cancel_row_ = 0;
    ConversionOptions run_options_;
    QueueTally tally_;
    std::set<int> being_read_;
    // Rows read and usable, whose small picture is still to be made.
    struct PictureWanted {
        int id = 0;
        std::string path;
        MediaInfo info;
    };
    std::deque<PictureWanted> pictures_wanted_;
    std::optional<std::filesystem::path> waiting_list_;
    std::optional<std::string> saved_list_;  // what the file holds now
    std::vector<std::shared_ptr<ChildSlot>> reading_slots_;  // one per reader, cancelled at the end

    ProcessRunner& runner_;
    std::vector<std::thread> readers_;
    std::thread runner_thread_;
};

}  // namespace ovri
