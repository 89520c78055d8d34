// The host object: the program's one `Api`, its engine state and operations.
//
// Public operations without a leading underscore are what the page may call (the
// bridge in shell/ exposes exactly those); operations whose names begin with an
// underscore are the host's own and are never reachable from the page.
// Engine operations are defined in engine/, the window and source-selection ones
// in shell/.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/hardware_encoders.h"
#include "engine/media_info.h"
#include "engine/preview_worker.h"
#include "engine/process.h"

namespace ovri {

class PendingOutput;

// Tool paths, resolved once at start-up before any other thread exists (tools.cpp).
extern std::string FFMPEG;
extern std::string FFPROBE;

// Where host-to-page script calls go. The shell connects it to the main window's page;
// tests capture it. It must swallow every failure.
using PageSink = std::function<void(const std::string& script)>;

// How a job ended, with its final report's texts.
enum class JobEnd { done, failed, cancelled };
using JobEndListener = std::function<void(JobEnd end, const std::string& phase, const std::string& note)>;

class Api {
public:
    Api();
    // Stops the running job and preview extraction and joins their threads.
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // ---- page operations (shell/ and engine/) ----
    nlohmann::json browse();                               // shell/source_selection.cpp
    nlohmann::json start_encode(const nlohmann::json& opts);  // engine/conversion_job.cpp
    nlohmann::json cancel();                               // engine/conversion_job.cpp
    void minimize();                                       // shell/window_operations.cpp
    void close();                                          // shell/window_operations.cpp
    nlohmann::json open_url(const std::string& url);       // shell/window_operations.cpp
    nlohmann::json enter_app();                            // shell/source_selection.cpp
    nlohmann::json rife_status();                          // shell/source_selection.cpp
    nlohmann::json install_rife();                         // shell/source_selection.cpp
    // What Start would write for these options: {"name", "exists"} (engine/finished_output.cpp).
    nlohmann::json output_status(const nlohmann::json& opts);
    // The file the last job wrote, handed to the desktop; {"ok": false} when there is
    // none (any more). The page names no file: these act on the host's own output only.
    nlohmann::json open_output();                          // shell/output_actions.cpp
    nlohmann::json show_output();                          // shell/output_actions.cpp
    // The hardware encoders that passed a test encode here (checked once, on the first
    // call, taking a moment): {"available": [...]}, plus "reason" when there is none.
    nlohmann::json hardware_encoders();                    // engine/encoder_command.cpp

    // ---- host-only operations ----
    void set_page_sink(PageSink sink) { _sink = std::move(sink); }  // before any thread starts
    // Hears every job's end (on the job's thread), e.g. to tell the desktop when the
    // window is not in front. Set before any thread starts.
    void set_job_end_listener(JobEndListener listener) { _job_end = std::move(listener); }
    void _js(const std::string& script) const;

    std::optional<std::string> _find_rife() const;

    // encoder commands (engine/encoder_command.cpp); pure
    static std::vector<std::string> _codec_attempts(const std::string& codec, bool gpu);
    // _codec_attempts without the hardware encoders that do not work here (the check
    // runs now when nothing has asked for it yet).
    std::vector<std::string> _encoder_attempts(const std::string& codec, bool gpu);
    static std::vector<std::string> _tail(const std::string& vcodec, const std::string& fps,
                                          const std::string& out, double bitrate);

    // conversion job and tool runner (engine/conversion_job.cpp, engine/tool_runner.cpp)
    void _encode(const nlohmann::json& opts);
    void _encode_direct(const std::string& src, const std::string& out, const std::string& codec,
                        const std::string& fps, bool gpu, double bitrate, const MediaInfo& info, bool blend = false);
    // One ffmpeg run. On failure _last_error() says why and the run is logged; the end
    // of its error output is kept for the output check either way. With output, the
    // hidden file's name reads as the output's own in what the user sees.
    bool _run_ff(const std::vector<std::string>& cmd, double dur, const std::string& phase,
                 const std::string& note, double lo, double hi, const PendingOutput* output = nullptr);
    void _log_failure(const std::vector<std::string>& cmd, const std::string& error_output) const;
    // Checks a finished temporary output before it may replace anything; false (with
    // _last_error() naming the cause, and the run logged) when it is not a whole file.
    bool _output_is_whole(const std::vector<std::string>& cmd, const PendingOutput& output, double expected_seconds);
    // After a run that wrote no whole output: true when its error output reports a
    // failed write (a full disk, say), which no other encoder can get round; then
    // _last_error() names the cause in the output's folder.
    bool _write_failed(const std::string& out);

    // AI interpolation path (engine/rife_path.cpp)
    void _encode_rife(const std::string& src, const std::string& out, const std::string& codec, bool gpu,
                      double bitrate, const MediaInfo& info, const std::string& rife);

    // preview strip (engine/preview_strip.cpp): runs on the preview worker
    void _extract_preview(const std::string& path, ChildSlot& slot);
    void _request_preview(const std::string& path) { _preview.request(path); }

    // source choice (engine/source_choice.cpp)
    // Makes path the current source, whichever way it was chosen: the page drops the
    // old file's strip at once, one probe reads the new file, the page gets its summary
    // (with what stops it from being converted, if anything) and then its strip.
    // While a job runs the source stays: the page gets a note and {"refused": note}
    // comes back. {} when a later choice took over; else {path, name, meta[, problem]}.
    nlohmann::json _choose_source(const std::string& path);
    bool _job_is_running() const;
    // Tells the page that the source stays while a job runs; the reply for the page.
    nlohmann::json _refuse_choice() const;

    // drop handling (shell/source_selection.cpp)
    void _wire_dnd();
    void _on_drop(const nlohmann::json& event);

    // ---- shared with the job's steps ----
    // Sends "ovriProgress(P,'phase','note')"; outside texts are made safe for the script.
    void _progress(int percent, const std::string& phase, const std::string& note) const;
    void _progress_1dp(double percent, const std::string& phase, const std::string& note) const;
    // The job's one final report. The job counts as ended from here on, so a start
    // request made the moment the page shows this report is accepted.
    void _final_report(int percent, const std::string& phase, const std::string& note);

    // Starts a child and puts it into the process slot, unless the job was cancelled
    // (then JobCancelled is thrown and nothing starts). SpawnError when it cannot start.
    std::shared_ptr<ChildProcess> _start_in_slot(const ChildSpec& launch);
    // Throws JobCancelled once the user has cancelled the running job.
    void _throw_if_cancelled() const;
    // At the program's end: no new job starts, the running one is cancelled (its child
    // stopped by the standard plan) and its thread joined, the preview worker likewise,
    // so that nothing writes into the files the program then removes.
    void _stop_all();

    // A job's output is in place: the page hears its name, folder and size (before the
    // final report), and open_output/show_output act on it (engine/finished_output.cpp).
    void _output_saved(const std::string& out);
    std::string _saved_output() const;

    // The window manager's close (shell/window_operations.cpp): true when the window may
    // close now; while a job runs the page asks the user first and false comes back.
    bool _may_close();

    std::string _current_source() const;
    void _set_source(const std::string& path);
    // What the one probe read of path when it is the current source and has not
    // changed since (size, modification time); otherwise path is probed now, in slot
    // when one is given.
    MediaInfo _source_info(const std::string& path, ChildSlot* slot = nullptr) const;
    std::string _last_error() const { return _last_err; }  // job thread only

private:
    PageSink _sink;
    JobEndListener _job_end;

    // Orders what the page hears about the source: the choice, its summary, its strip.
    // Whoever sends one of them holds it from checking the current source to sending.
    mutable std::mutex _source_page_mu;
    mutable std::mutex _mu;  // guards _src, _src_info and the job flags below
    std::string _src;
    std::optional<MediaInfo> _src_info;  // the probe of _src, once it is read
    bool _job_running = false;
    bool _stopping = false;     // the program is ending: no new job
    unsigned long _job_seq = 0;  // which job _job_running belongs to
    std::string _saved;          // the output the last job wrote; "" once a new job starts

    ChildSlot _slot;        // the job's child and cancel flag
    std::mutex _thread_mu;  // serialises handing _job_thread over
    std::thread _job_thread;
    std::string _last_err;   // written and read on the job's thread only
    std::string _last_tail;  // the last run's error output (its end); job's thread only

    HardwareEncoderCheck _hardware;

    std::mutex _dnd_mu;  // serialises _wire_dnd as a whole
    bool _dnd_wired = false;

    PreviewWorker _preview;  // last: its thread may use everything above
};

}  // namespace ovri
