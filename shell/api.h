// The host object: the program's one `Api`, the page's operations and the host's own,
// over owned engine parts (the current source and its choice, the list of jobs,
// the hardware encoder check) whose events it turns into page calls.
//
// The page may call only the operations the bridge's table in shell/page_bridge.cpp
// names; the host's own operations below are never reachable from the page.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/conversion_job.h"
#include "engine/job_queue.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/size_estimator.h"
#include "engine/tools.h"
#include "shell/close_rule.h"
#include "shell/file_drops.h"
#include "shell/page_events.h"
#include "shell/settings_store.h"
#include "shell/source_choice.h"
#include "shell/window.h"

namespace ovri {

class Api {
public:
    explicit Api(ToolPaths tools = resolve_tool_paths());
    // Stops the running job and preview extraction and joins their threads.
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // ---- page operations ----
    nlohmann::json browse();                               // shell/source_selection.cpp
    // Converts the waiting rows with opts; when none waits, the shown file again.
    nlohmann::json start_encode(const nlohmann::json& opts);  // shell/host_operations.cpp
    // Stops the row being converted; with {"rest": true} the run stops there too.
    nlohmann::json cancel(const nlohmann::json& opts = nlohmann::json::object());  // shell/host_operations.cpp
    void minimize();                                       // shell/window_operations.cpp
    // Maximises the window, or restores it when maximised: {"ok": true}.
    nlohmann::json toggle_maximize();                      // shell/window_operations.cpp
    // {"maximized": whether the window is maximised now}.
    nlohmann::json window_state();                         // shell/window_operations.cpp
    void close();                                          // shell/window_operations.cpp
    nlohmann::json open_url(const std::string& url);       // shell/window_operations.cpp
    nlohmann::json enter_app();                            // shell/source_selection.cpp
    nlohmann::json rife_status();                          // shell/source_selection.cpp
    // What Start would write for these options: {"name", "exists"}, and "blocked" (why)
    // when that name cannot be written.
    nlohmann::json output_status(const nlohmann::json& opts);  // shell/host_operations.cpp
    // The shown file's output size with opts, from a short trial encode: {"bytes": n},
    // or {} when it cannot be told or a newer request took over.
    nlohmann::json size_estimate(const nlohmann::json& opts);  // shell/host_operations.cpp
    // The file the last job wrote, handed to the desktop; {"ok": false} when there is
    // none (any more). The page names no file: these act on the host's own output only.
    // With a row's id, that row's output once converted.
    nlohmann::json open_output(int row = 0);               // shell/output_actions.cpp
    nlohmann::json show_output(int row = 0);               // shell/output_actions.cpp

    // The list of videos (shell/queue_operations.cpp). Rows are named by their ids.
    nlohmann::json remove_row(int row);
    nlohmann::json move_row(int row, int index);
    nlohmann::json clear_finished();
    // Shows the row's file: its summary and strip.
    nlohmann::json select_row(int row);
    // What each waiting row would write with opts: {"rows": [{id, name, exists[, blocked]}]}.
    nlohmann::json queue_outputs(const nlohmann::json& opts);
    // The videos left waiting when the program last ended without its close (a crash, a
    // kill): {"names": [...]}; restore_queue adds them, forget_queue lets them go.
    nlohmann::json saved_queue();
    nlohmann::json restore_queue();
    nlohmann::json forget_queue();
    // The hardware encoders that passed a test encode here (checked once, on the first
    // call, taking a moment): {"available": [...]}, plus "reason" when there is none.
    nlohmann::json hardware_encoders();                    // shell/host_operations.cpp
    // The options remembered from the last run: {"options": {...}} as read_options takes them.
    nlohmann::json settings();                             // shell/settings_operations.cpp
    // The page's options changed: they are kept, and written when there is a settings file.
    nlohmann::json remember_options(const nlohmann::json& opts);  // shell/settings_operations.cpp
    // A folder for the outputs, from the folder dialog: {"folder"} or {} when cancelled.
    nlohmann::json choose_output_folder();                 // shell/output_folder_choice.cpp

    // ---- host-only operations ----
    // Reads the remembered settings from file (a broken one gives the defaults and one
    // line on standard error); later changes are written back to it.
    void use_settings_file(const std::filesystem::path& file);  // shell/settings_operations.cpp
    // The waiting rows are kept in file from now on; what it held is offered by saved_queue.
    void keep_waiting_list_in(const std::filesystem::path& file);  // shell/queue_operations.cpp
    // Adds paths to the list (a folder: the videos in it) and shows the first of them.
    nlohmann::json add_sources(const std::vector<std::string>& paths);  // shell/queue_operations.cpp
    Settings remembered() const;                                // shell/settings_operations.cpp
    // The window's last size and place, kept at its close.
    void remember_window(const WindowGeometry& geometry);       // shell/settings_operations.cpp
    // The folder the open-file dialog starts in next time (and in later runs).
    void remember_source_folder(const std::string& folder);     // shell/settings_operations.cpp
    // The window the operations act on (dialogs, placement, drops): set once it exists,
    // before its loop starts; nullptr once it has gone. Without one, the operations that
    // need it fail or do nothing.
    void attach_window(Window* window) { window_.store(window); }
    Window* attached_window() const { return window_.load(); }
    void set_page_sink(PageSink sink) { events_.set_sink(std::move(sink)); }  // before any thread starts
    // Hears every run's end (on the queue's thread). Set before any thread starts.
    void set_run_end_listener(RunEndListener listener) { events_.set_run_end_listener(std::move(listener)); }
    // Also tells every engine event to observer (the job log), which outlives the host.
    // Set before any thread starts.
    void set_event_observer(EngineEvents* observer) { events_.set_observer(observer); }
    void send_to_page(const std::string& script) const { events_.send(script); }

    // Makes path the shown source (SourceChoice::choose).
    nlohmann::json choose_source(const std::string& path) { return source_choice_.choose(path); }
    bool job_is_running() const { return queue_.running(); }

    // Wires the window's drop area once the page has it (FileDrops); each drop's
    // files join the list.
    void listen_for_drops() { drops_.listen(attached_window()); }

    // At the program's end: no new job starts, the running one is cancelled and its
    // thread joined, the preview worker likewise, so that nothing writes into the files
    // the program then removes.
    void stop_all();

    // The window manager's close (CloseRule): true when the window may close now; while
    // a job runs or several videos wait, the page asks the user first and false comes back.
    bool may_close() { return close_rule_.may_close(); }

    std::string saved_output() { return queue_.job().saved_output(); }
    // The file the window shows ("" before the first).
    std::string shown_source() const { return source_.path(); }
    std::vector<QueueRow> queue_rows() const { return queue_.rows(); }
    std::optional<QueueRow> queue_row(int id) const { return queue_.row(id); }
    // The program is ending: a source still being read stops now (a pipe that never
    // delivers would hold the end up).
    void stop_reading_sources() { source_.stop_reading(); }
    const ToolPaths& tool_paths() const { return tools_; }

private:
    // The attached window; throws when there is none.
    Window& window() const;

    const ToolPaths tools_;
    std::atomic<Window*> window_{nullptr};
    PageEvents events_;
    CurrentSource source_;
    HardwareEncoderCheck hardware_;
    JobQueue queue_;
    SizeEstimator estimator_;
    std::vector<std::string> restorable_;  // the waiting list a crash left, until answered

    std::mutex restore_mu_;  // guards restorable_

    CloseRule close_rule_{queue_, source_, events_};
    FileDrops drops_{[this](const std::vector<std::string>& paths) { add_sources(paths); }};

    // What is remembered between runs, and where (none: kept in memory only).
    void save_settings();
    mutable std::mutex settings_mu_;
    Settings settings_;
    std::optional<std::filesystem::path> settings_file_;

    SourceChoice source_choice_;  // last: its preview thread uses the source and the events
};

}  // namespace ovri
