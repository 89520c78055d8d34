// The tool runner: one ffmpeg run with progress reports and error capture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "util/bounded_log.h"
#include "engine/child_slot.h"
#include "engine/failure_note.h"
#include "engine/output_file.h"
#include "util/text_utils.h"
#include "engine/platform/temp_paths.h"
#include "engine/progress_gauge.h"
#include "engine/tool_runner.h"

namespace ovri {
namespace {

constexpr double REPORT_INTERVAL_S = 0.12;
constexpr std::size_t ERROR_LINE_CHARS = 120;
constexpr std::size_t LOGGED_ERROR_CHARS = 4000;

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

}  // namespace

std::optional<double> output_time_of(const std::string& line) {
    static const std::string key = "out_time_ms=";
    if (line.rfind(key, 0) != 0) return std::nullopt;
    std::string_view value = trim(std::string_view(line).substr(key.size()));
    if (value.empty()) return 0.0;
    auto us = parse_whole(value);
    if (!us) return std::nullopt;
    return *us < 0 ? 0.0 : static_cast<double>(*us) / 1e6;
}

double map_progress(double out_time, double dur, double lo, double hi) {
    // Only a real duration and a real time move the report; anything else stays at lo.
    double fraction = 0.0;
    if (std::isfinite(dur) && dur > 0 && std::isfinite(out_time) && out_time > 0) {
        fraction = std::min(out_time / dur, 1.0);
    }
    const double p = lo + fraction * (hi - lo);
    if (std::isfinite(p)) return p;
    return std::isfinite(lo) ? lo : 0.0;
}

std::string last_error_line(const std::string& text) {
    std::string_view t = trim(text);
    std::string last;
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t end = t.find_first_of("\r\n", start);
        std::string_view line = t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!trim(line).empty()) last = std::string(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    auto e = last.find_last_not_of(" \t\f\v");
    last.resize(e == std::string::npos ? 0 : e + 1);
    return utf8_head(last, ERROR_LINE_CHARS);
}

FfmpegRun run_ffmpeg(ChildSlot& slot, EngineEvents& events, const std::vector<std::string>& cmd,
                     const ProgressBand& band, const PendingOutput* output) {
    ChildSpec launch;
    launch.argv = cmd;
    launch.out = StdoutMode::Lines;
    launch.err = StderrMode::Tail;  // only the end is kept: ffmpeg can write without limit
    auto child = slot.start(launch);

    std::optional<double> last_report;
    std::string line;
    double out_time = 0;
    bool reached_end = false;  // ffmpeg's last progress block says "progress=end"
    ProgressGauge gauge(band.duration, band.source_bytes);
    bool held_back = false;  // the throttle held back the latest share
    double share = 0;
    while (child->read_line(line)) {
        if (line == "progress=end") {
            reached_end = true;
            // Where the run ended is always told.
            if (held_back) events.progress({progress_in_band(share, band.lo, band.hi), true, band.phase, band.note});
            held_back = false;
        }
        auto t = output_time_of(line);
        if (!t) continue;
        out_time = std::max(out_time, *t);
        share = gauge.share(*t, band.source_bytes ? child->bytes_read() : std::nullopt);
        const double now = now_s();
        held_back = last_report && now - *last_report < REPORT_INTERVAL_S;
        if (held_back) continue;
        last_report = now;
        events.progress({progress_in_band(share, band.lo, band.hi), true, band.phase, band.note});
    }
    const int code = child->wait();
    FfmpegRun run = conclude_run(slot, *child, code, cmd, output);
    if (run.ok && reached_end && out_time > 0) run.input_seconds = out_time;
    return run;
}

FfmpegRun conclude_run(ChildSlot& slot, ChildProcess& child, int code, const std::vector<std::string>& cmd,
                       const PendingOutput* output) {
    // A stopped run is no failure of ffmpeg: nothing to log, and the job ends here.
    slot.throw_if_cancelled();
    FfmpegRun run;
    run.command = cmd;
    run.error_output = child.stderr_tail();
    // Tools on Windows end their lines with CR LF; the saved output and the log use LF.
    replace_all(run.error_output, "\r\n", "\n");
    // The user knows the output by its own name, not by the hidden one being written.
    if (output) replace_all(run.error_output, output->temp_path(), output->final_path());
    if (auto path = private_temp_file("ovri_ff_stderr.txt")) std::ofstream(*path, std::ios::binary) << run.error_output;
    run.ok = code == 0;
    if (run.ok) return run;

    run.error = failure_note(run.error_output, child.terminating_signal());
    log_failed_run(cmd, run.error_output);
    return run;
}

void log_failed_run(const std::vector<std::string>& cmd, const std::string& error_output) {
    auto log = private_temp_file("ovri_encode_error.log");
    if (!log) return;
    std::string joined;
    for (const auto& a : cmd) joined += (joined.empty() ? "" : " ") + a;
    append_bounded_record(*log, "CMD: " + joined + "\n" + utf8_tail(utf8_valid(error_output), LOGGED_ERROR_CHARS) +
                                    RECORD_END);
}

}  // namespace ovri
