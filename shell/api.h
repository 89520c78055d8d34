// The host object: the program's one `Api`, the page's operations and the host's own,
// over owned engine parts (the current source, the conversion job, the preview worker,
// the hardware encoder check) whose events it turns into page calls.
//
// Public operations without a leading underscore are what the page may call (the
// bridge in shell/page_bridge.cpp exposes exactly those); operations whose names begin
// with an underscore are the host's own and are never reachable from the page.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/preview_worker.h"
#include "engine/tools.h"
#include "shell/page_events.h"
#include "shell/settings_store.h"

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
    nlohmann::json start_encode(const nlohmann::json& opts);  // shell/host_operations.cpp
    nlohmann::json cancel();                               // shell/host_operations.cpp
    void minimize();                                       // shell/window_operations.cpp
    void close();                                          // shell/window_operations.cpp
    nlohmann::json open_url(const std::string& url);       // shell/window_operations.cpp
    nlohmann::json enter_app();                            // shell/source_selection.cpp
    nlohmann::json rife_status();                          // shell/source_selection.cpp
    // What Start would write for these options: {"name", "exists"}, and "blocked" (why)
    // when that name cannot be written.
    nlohmann::json output_status(const nlohmann::json& opts);  // shell/host_operations.cpp
    // The file the last job wrote, handed to the desktop; {"ok": false} when there is
    // none (any more). The page names no file: these act on the host's own output only.
    nlohmann::json open_output();                          // shell/output_actions.cpp
    nlohmann::json show_output();                          // shell/output_actions.cpp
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
    void _use_settings_file(const std::filesystem::path& file);  // shell/settings_operations.cpp
    Settings _remembered() const;                                // shell/settings_operations.cpp
    // The window's last size and place, kept at its close.
    void _remember_window(const WindowGeometry& geometry);       // shell/settings_operations.cpp
    void set_page_sink(PageSink sink) { _events.set_sink(std::move(sink)); }  // before any thread starts
    // Hears every job's end (on the job's thread). Set before any thread starts.
    void set_job_end_listener(JobEndListener listener) { _events.set_job_end_listener(std::move(listener)); }
    // Also tells every engine event to observer (the job log), which outlives the host.
    // Set before any thread starts.
    void set_event_observer(EngineEvents* observer) { _events.set_observer(observer); }
    void _send_to_page(const std::string& script) const { _events.send(script); }
    // Where the engine's events become page calls.
    PageEvents& _page_events() { return _events; }

    // Makes path the current source, whichever way it was chosen: the page drops the
    // old file's strip at once, one probe reads the new file, the page gets its summary
    // (with what stops it from being converted, if anything) and then its strip.
    // While a job runs the source stays: the page gets a note and {"refused": note}
    // comes back. {} when a later choice took over; else {path, name, meta[, problem]}.
    nlohmann::json _choose_source(const std::string& path);  // shell/source_choice.cpp
    bool _job_is_running() const { return _job.running(); }
    // Tells the page that the source stays while a job runs; the reply for the page.
    nlohmann::json _refuse_choice();
    // The strip of path, made on the preview worker; sent unless a newer source was
    // chosen meanwhile.
    void _extract_preview(const std::string& path, ChildSlot& slot);  // shell/source_choice.cpp

    // drop handling (shell/source_selection.cpp)
    void _wire_dnd();
    void _on_drop(const nlohmann::json& event);

    // At the program's end: no new job starts, the running one is cancelled and its
    // thread joined, the preview worker likewise, so that nothing writes into the files
    // the program then removes.
    void _stop_all();

    // The window manager's close (shell/window_operations.cpp): true when the window may
    // close now; while a job runs the page asks the user first and false comes back.
    bool _may_close();

    std::string _saved_output() const { return _job.saved_output(); }
    std::string _current_source() const { return _source.path(); }
    void _set_source(const std::string& path) { _source.set(path); }
    // The program is ending: a source still being read stops now (a pipe that never
    // delivers would hold the end up).
    void _stop_reading_sources() { _source.stop_reading(); }
    ConversionJob& _conversion_job() { return _job; }
    const ToolPaths& _tool_paths() const { return _tools; }

private:
    const ToolPaths _tools;
    PageEvents _events;
    CurrentSource _source;
    HardwareEncoderCheck _hardware;
    ConversionJob _job;

    // Orders what the page hears about the source: the choice, its summary, its strip.
    // Whoever sends one of them holds it from checking the current source to sending.
    std::mutex _source_page_mu;
    // Makes "no job runs, so the source may change" and "the job starts on the current
    // source" each one step.
    std::mutex _choice_mu;

    std::mutex _dnd_mu;  // serialises _wire_dnd as a whole
    bool _dnd_wired = false;

    // What is remembered between runs, and where (none: kept in memory only).
    void _write_settings();
    mutable std::mutex _settings_mu;
    Settings _settings;
    std::optional<std::filesystem::path> _settings_file;

    PreviewWorker _preview;  // last: its thread may use everything above
};

}  // namespace ovri
