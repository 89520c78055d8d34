// The conversion job: start request, route choice, the direct route, cancel, and the
// engine state shared with the page's calls.
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/api.h"
#include "engine/background_thread.h"
#include "engine/colour_conversion.h"
#include "engine/conversion_options.h"
#include "engine/encoder_command.h"
#include "engine/media_probe.h"
#include "engine/output_check.h"
#include "engine/output_file.h"
#include "engine/page_text.h"

namespace ovri {

Api::Api() : _preview([this](const std::string& path, ChildSlot& slot) { _extract_preview(path, slot); }) {}

Api::~Api() { _stop_all(); }

void Api::_js(const std::string& script) const {
    if (!_sink) return;
    try {
        _sink(script);
    } catch (...) {
        // A page call never fails its caller.
    }
}

void Api::_progress(int percent, const std::string& phase, const std::string& note) const {
    _js(progress_script(std::to_string(percent), phase, note));
}

void Api::_progress_1dp(double percent, const std::string& phase, const std::string& note) const {
    _js(progress_script(format_fixed(percent, 1), phase, note));
}

void Api::_final_report(int percent, const std::string& phase, const std::string& note) {
    {
        std::lock_guard lock(_mu);
        _job_running = false;
    }
    _progress(percent, phase, note);
    if (!_job_end) return;
    const JobEnd end = percent == 100 ? JobEnd::done : phase == "Cancelled" ? JobEnd::cancelled : JobEnd::failed;
    try {
        _job_end(end, phase, note);
    } catch (...) {
        // Telling the desktop never changes the job's outcome.
    }
}

std::string Api::_current_source() const {
    std::lock_guard lock(_mu);
    return _src;
}

void Api::_set_source(const std::string& path) {
    std::lock_guard lock(_mu);
    _src = path;
    _src_info.reset();
}

MediaInfo Api::_source_info(const std::string& path, ChildSlot* slot) const {
    {
        std::lock_guard lock(_mu);
        if (_src == path && _src_info && still_describes(*_src_info, path)) return *_src_info;
    }
    return probe_media(path, slot);
}

std::shared_ptr<ChildProcess> Api::_start_in_slot(const ChildSpec& launch) { return _slot.start(launch); }

void Api::_throw_if_cancelled() const { _slot.throw_if_cancelled(); }

nlohmann::json Api::start_encode(const nlohmann::json& opts) {
    unsigned long job = 0;
    {
        std::unique_lock lock(_mu);
        if (_src.empty()) {
            lock.unlock();
            _progress(0, "No file", "Drop a video first");
            return {{"ok", false}};
        }
        // One job at a time: the process slot, the capture file and the last error serve one.
        if (_job_running || _stopping) return {{"ok", false}};
        _job_running = true;
        job = ++_job_seq;
        _saved.clear();
        // The previous job no longer uses the slot once its flag is down.
        _slot.reset();
    }
    const nlohmann::json options = opts.is_object() ? opts : nlohmann::json::object();
    try {
        std::lock_guard handover(_thread_mu);
        // A job whose final report is out may still be returning; it is joined first.
        if (_job_thread.joinable()) _job_thread.join();
        _job_thread = std::thread([this, options, job] {
            run_guarded([&] { _encode(options); });
            // A job that ended without its final report still has to clear its flag
            // (a newer job keeps its own).
            std::lock_guard lock(_mu);
            if (_job_seq == job) _job_running = false;
        });
    } catch (...) {
        std::lock_guard lock(_mu);
        _job_running = false;
        throw;
    }
    return {{"ok", true}};
}

nlohmann::json Api::cancel() {
    {
        std::lock_guard lock(_mu);
        if (!_job_running) return {{"ok", true}};
    }
    _slot.cancel();
    return {{"ok", true}};
}

void Api::_stop_all() {
    {
        std::lock_guard lock(_mu);
        _stopping = true;
    }
    _slot.cancel();
    {
        std::lock_guard handover(_thread_mu);
        if (_job_thread.joinable()) _job_thread.join();
    }
    _preview.stop_and_join();
}

bool Api::_write_failed(const std::string& out) {
    auto note = write_failure_note(_last_tail, shown_folder(out));
    if (note) _last_err = *note;
    return note.has_value();
}

void Api::_encode(const nlohmann::json& opts) {
    const std::string src = _current_source();
    try {
        const ConversionOptions o = read_options(opts);
        const std::string out = output_path_for(src, o.fps);
        // The probe made when the file was chosen serves, unless the file changed since.
        const MediaInfo info = _source_info(src, &_slot);
        _throw_if_cancelled();
        // ffmpeg would happily write an audio-only MP4 and call it done. A file ffprobe
        // cannot read goes on to ffmpeg, which says why it cannot either.
        if (info.readable && !info.has_video) {
            _final_report(0, "Encode failed", "No video stream in this file");
            return;
        }
        if (o.fps == "120" && o.rife) {
            if (auto rife = _find_rife()) {
                _encode_rife(src, out, o.codec, o.gpu, o.bitrate, info, *rife);
                return;
            }
        }
        _encode_direct(src, out, o.codec, o.fps, o.gpu, o.bitrate, info, o.fps == "120");
    } catch (const JobCancelled&) {
        _final_report(0, "Cancelled", "Conversion stopped");
    } catch (const std::exception& e) {
        _final_report(0, "Encode failed", utf8_head(e.what(), 60));
    }
}

void Api::_encode_direct(const std::string& src, const std::string& out, const std::string& codec,
                         const std::string& fps, bool gpu, double bitrate, const MediaInfo& info, bool blend) {
    const double dur = info.duration;
    if (auto note = check_free_space(out, bitrate, dur)) {
        _final_report(0, "Encode failed", *note);
        return;
    }
    // A source that is not BT.709 limited range is converted before anything else runs:
    // at its own frame rate that costs a quarter of converting blended 120 fps frames.
    const std::string conversion = info.has_video ? colour_conversion_filter(info.colour) : std::string();
    for (const auto& encoder : _encoder_attempts(codec, gpu)) {
        _throw_if_cancelled();
        _progress(3, "Encoding", "Preparing");
        PendingOutput pending(out);
        std::vector<std::string> cmd{FFMPEG, "-y"};
        if (encoder.ends_with("_nvenc")) {
            cmd.insert(cmd.end(), {"-hwaccel", "auto"});
        }
        std::string filters =
            blend ? std::string("minterpolate=fps=120:mi_mode=blend:scd=0,") + COLOR_709 : std::string(COLOR_709);
        if (!conversion.empty()) filters = conversion + "," + filters;
        cmd.insert(cmd.end(), {"-i", src, "-vf", filters, "-r", fps});
        auto tail = _tail(encoder, fps, pending.temp_path(), bitrate);
        cmd.insert(cmd.end(), tail.begin(), tail.end());

        if (_run_ff(cmd, dur, "Encoding", "", 5, 99, &pending) &&
            _output_is_whole(cmd, pending, expected_seconds(dur))) {
            pending.commit();
            _output_saved(out);
            _final_report(100, "Done \u2713", "Saved: " + file_name_of(out));
            return;
        }
        pending.discard();
        if (_write_failed(out)) break;
    }
    _final_report(0, "Encode failed", _last_err.empty() ? "Please try again" : _last_err);
}

}  // namespace ovri
