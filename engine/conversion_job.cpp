// The conversion job: start, route choice, the direct route, cancel and the end.
#include "engine/conversion_job.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "util/background_thread.h"
#include "engine/picture_steps.h"
#include "engine/sound_choice.h"
#include "engine/current_source.h"
#include "engine/encoder_command.h"
#include "engine/interlace_check.h"
#include "engine/leftovers.h"
#include "engine/motion/in_between.h"
#include "engine/motion_commands.h"
#include "engine/motion_stream.h"
#include "engine/output_check.h"
#include "engine/output_file.h"
#include "util/path_text.h"
#include "util/text_utils.h"
#include "engine/tool_runner.h"
#include "engine/tools.h"

namespace ovri {

ConversionJob::ConversionJob(ToolPaths tools, EngineEvents& events, const CurrentSource& source,
                             HardwareEncoderCheck& hardware, ProcessRunner& runner)
    : tools_(std::move(tools)), events_(events), source_(source), hardware_(hardware), slot_(runner) {
    slot_.set_start_listener([this](const std::vector<std::string>& argv) { events_.command_started(argv); });
}

ConversionJob::~ConversionJob() { stop_and_join(); }

bool ConversionJob::start(const std::string& source, const ConversionOptions& options, const std::string& output) {
    unsigned long job = 0;
    {
        std::lock_guard lock(mu_);
        // One job at a time: the process slot, the capture file and the last error serve one.
        if (running_ || stopping_) return false;
        running_ = true;
        job = ++sequence_;
        saved_.clear();
        // The previous job no longer uses the slot once its flag is down.
        slot_.reset();
    }
    try {
        std::lock_guard handover(thread_mu_);
        // A job whose final report is out may still be returning; it is joined first.
        if (thread_.joinable()) thread_.join();
        thread_ = std::thread([this, source, options, output, job] {
            run_guarded([&] { run(source, options, output); });
            // What the job could not remove (a folder made read-only) is tried again.
            retry_leftover_removals();
            // A job that ended without its final report still has to clear its flag
            // (a newer job keeps its own).
            std::lock_guard lock(mu_);
            if (sequence_ == job) running_ = false;
        });
    } catch (...) {
        std::lock_guard lock(mu_);
        running_ = false;
        throw;
    }
    return true;
}

void ConversionJob::cancel() {
    {
        std::lock_guard lock(mu_);
        if (!running_) return;
    }
    slot_.cancel();
}

bool ConversionJob::running() const {
    std::lock_guard lock(mu_);
    return running_;
}

void ConversionJob::stop_and_join() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    slot_.cancel();
    std::lock_guard handover(thread_mu_);
    if (thread_.joinable()) thread_.join();
}

std::string ConversionJob::saved_output() const {
    std::lock_guard lock(mu_);
    return saved_;
}

std::vector<std::string> ConversionJob::encoders_to_try(const std::string& codec, bool gpu) {
    auto fallbacks = encoder_fallbacks(codec, gpu);
    if (std::none_of(fallbacks.begin(), fallbacks.end(), is_hardware_encoder)) return fallbacks;
    return usable_attempts(fallbacks, hardware_.working(tools_.ffmpeg));
}

void ConversionJob::report(int percent, const std::string& phase, const std::string& note) {
    events_.progress({static_cast<double>(percent), false, phase, note});
}

void ConversionJob::finish(const FinalReport& final) {
    JobOutcome outcome{final.end, final.phase, final.note};
    outcome.disk_full = final.disk_full;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at_).count();
    {
        std::lock_guard lock(mu_);
        running_ = false;
        if (final.end == JobEnd::done) outcome.output = saved_;
    }
    if (!outcome.output.empty()) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(path_from_utf8(outcome.output), ec);
        outcome.bytes = ec ? 0 : bytes;
    }
    events_.job_ended(outcome);
}

void ConversionJob::output_saved(const Conversion& c) {
    const std::string& out = c.output;
    {
        std::lock_guard lock(mu_);
        saved_ = out;
    }
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path_from_utf8(out), ec);
    events_.output_saved({file_name_of(out), shown_folder(out), ec ? 0 : bytes, frame_route_id(c.route),
                          frame_route_label(c.route, c.options.fps)});
}

bool ConversionJob::output_whole(const FfmpegRun& run, const PendingOutput& pending, double expected,
                                 double claimed) {
    last_error_ = run.error;
    last_error_output_ = run.error_output;
    if (!run.ok) return false;
    // ffmpeg can exit 0 after failing to write the file's end (a full disk), so the
    // file itself is read back before it counts. A run that read its source to the end
    // is measured by what it read, not by the length the source's header claims.
    const double measure = run.input_seconds ? *run.input_seconds : expected;
    // In the job's slot: a cancel stops the reading, and the log hears of its command.
    auto problem = check_output(tools_.ffprobe, pending.temp_path(), measure, last_error_output_, &slot_);
    slot_.throw_if_cancelled();
    if (!problem) {
        length_note_ = run.input_seconds ? header_length_note(claimed, *run.input_seconds) : std::string();
        return true;
    }
    last_error_ = *problem;
    log_failed_run(run.command, last_error_output_ + "\n[output check] " + *problem);
    return false;
}

ConversionJob::FinalReport ConversionJob::encode_with_fallbacks(
    const Conversion& c, int percent, const std::string& note, double expected,
    const std::function<FfmpegRun(const std::string& encoder, const PendingOutput& pending)>& attempt) {
    for (const auto& encoder : encoders_to_try(c.options.codec, c.options.gpu)) {
        slot_.throw_if_cancelled();
        report(percent, "Encoding", note);
        PendingOutput pending(c.output);
        bool whole = false;
        try {
            // A header the probe caught lying is still named in the note.
            const double claimed = c.info.header_duration > 0 ? c.info.header_duration : expected;
            whole = output_whole(attempt(encoder, pending), pending, expected, claimed);
        } catch (const JobCancelled&) {
            events_.encoder_tried({encoder, false, "cancelled"});
            throw;
        } catch (const std::exception& e) {
            events_.encoder_tried({encoder, false, e.what()});
            throw;
        }
        if (whole) {
            pending.commit();
            events_.encoder_tried({encoder, true, ""});
            output_saved(c);
            return {JobEnd::done, "Done \u2713", "Saved: " + file_name_of(c.output) + length_note_};
        }
        pending.discard();
        const bool stop = write_failed(c.output);
        events_.encoder_tried({encoder, false, last_error_.empty() ? std::string("no whole output") : last_error_});
        if (stop) break;
    }
    return {JobEnd::failed, "Encode failed", last_error_.empty() ? std::string("Please try again") : last_error_,
            disk_full_};
}

bool ConversionJob::write_failed(const std::string& out) {
    auto note = write_failure_note(last_error_output_, shown_folder(out));
    if (note) last_error_ = *note;
    disk_full_ = disk_full_error(last_error_output_);
    return note.has_value();
}

void ConversionJob::run(const std::string& source, const ConversionOptions& options, const std::string& output) {
    started_at_ = std::chrono::steady_clock::now();
    disk_full_ = false;
    try {
        Conversion c{source, output.empty() ? output_path_for(source, options.fps, options.output_folder) : output,
                     options, {}};
        // The summary the user saw when choosing the file; the job may probe it anew below.
        const auto kept = source_.kept_info();
        events_.job_started({source, kept ? kept->summary : std::string(), kept ? kept->duration : 0.0,
                             kept ? kept->header_duration : 0.0, options, c.output});
        if (!options.output_folder.empty()) {
            if (auto problem = output_folder_problem(options.output_folder)) {
                fail(*problem);
                return;
            }
        }
        if (auto problem = output_name_problem(c.output)) {
            fail(*problem);
            return;
        }
        // The probe made when the file was chosen serves, unless the file changed since.
        c.info = source_.info(source, &slot_);
        slot_.throw_if_cancelled();
        // Only a stream that does not say how it is scanned is looked at; a progressive
        // or interlaced one starts at once.
        c.info = with_scan_checked(tools_.ffmpeg, source, std::move(c.info), slot_);
        // ffmpeg would happily write an audio-only MP4 and call it done. A file ffprobe
        // cannot read goes on to ffmpeg, which says why it cannot either.
        if (c.info.readable && !c.info.has_video) {
            fail("No video stream in this file");
            return;
        }
        std::optional<std::string> tool;
        if (ai_tool_wanted(options)) tool = find_rife_tool();
        c.route = choose_frame_route(options, c.info.fps, tool.has_value());
        switch (c.route) {
            case FrameRoute::ai_tool: convert_with_frame_tool(c, *tool); break;
            case FrameRoute::motion: convert_with_motion(c); break;
            // Frames repeated, or a source as fast or faster: 120 blends neighbours down, 60
            // drops frames.
            case FrameRoute::repeat:
            case FrameRoute::reduce: convert_direct(c); break;
        }
    } catch (const JobCancelled&) {
        finish({JobEnd::cancelled, "Cancelled", "Conversion stopped"});
    } catch (const std::exception& e) {
        // Long enough for a whole file name and its reason.
        fail(utf8_head(e.what(), 400));
    }
}

void ConversionJob::convert_direct(const Conversion& c) {
    const double dur = c.info.duration;
    const ConversionOptions& o = c.options;
    if (auto note = check_free_space(c.output, o.rate, dur)) {
        finish({JobEnd::failed, "Encode failed", *note, true});
        return;
    }
    const std::string filters = direct_route_filters(c.info, o);
    const FinalReport final =
        encode_with_fallbacks(c, 3, "Preparing", expected_seconds(dur), [&](const std::string& encoder,
                                                                            const PendingOutput& pending) {
            std::vector<std::string> cmd{tools_.ffmpeg, "-y"};
            if (encoder.ends_with("_nvenc")) {
                cmd.insert(cmd.end(), {"-hwaccel", "auto"});
            }
            const SoundChoice sound = sound_choice(c.info, o);
            cmd.insert(cmd.end(), {"-i", c.source, "-map", "0:V:0", "-map", sound_map(0, sound.track), "-vf", filters,
                                   "-r", o.fps});
            auto tail = encoder_output_args(encoder, o.fps, pending.temp_path(), o.rate, sound.copy);
            cmd.insert(cmd.end(), tail.begin(), tail.end());
            return run_ffmpeg(slot_, events_, cmd, {dur, "Encoding", "", 5, 99, c.info.file_size}, &pending);
        });
    finish(final);
}

void ConversionJob::convert_with_motion(const Conversion& c) {
    const double dur = c.info.duration;
    const ConversionOptions& o = c.options;
    if (auto note = check_free_space(c.output, o.rate, dur)) {
        finish({JobEnd::failed, "Encode failed", *note, true});
        return;
    }
    const std::string label = frame_route_label(FrameRoute::motion, o.fps);
    const auto maker = make_motion_maker();
    const FinalReport final =
        encode_with_fallbacks(c, 3, "Preparing", expected_seconds(dur), [&](const std::string& encoder,
                                                                            const PendingOutput& pending) {
            MotionStreamSetup setup;
            setup.decoder = motion_decoder_command(tools_.ffmpeg, c.source, c.info, o);
            setup.encoder = motion_encoder_command(tools_.ffmpeg, c.source, sound_choice(c.info, o), encoder, o,
                                                   pending.temp_path());
            setup.target = whole_frame_rate(o.fps);
            setup.band = {dur, "Encoding", label, 5, 99, c.info.file_size};
            return run_motion_stream(slot_, events_, *maker, setup, &pending);
        });
    finish(final);
}

}  // namespace ovri
