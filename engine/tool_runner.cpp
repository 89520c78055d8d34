// The tool runner: one ffmpeg run with progress reports and error capture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/api.h"
#include "engine/page_text.h"
#include "engine/temp_paths.h"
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

std::string read_whole(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void append_error_record(const std::vector<std::string>& cmd, const std::string& captured) {
    auto log = private_temp_file("ovri_encode_error.log");
    if (!log) return;
    std::ofstream out(*log, std::ios::binary | std::ios::app);
    if (!out) return;
    std::string joined;
    for (const auto& a : cmd) joined += (joined.empty() ? "" : " ") + a;
    out << "CMD: " << joined << "\n" << utf8_tail(captured, LOGGED_ERROR_CHARS) << "\n---\n";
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

bool Api::_run_ff(const std::vector<std::string>& cmd, double dur, const std::string& phase, const std::string& note,
                  double lo, double hi) {
    _last_err.clear();

    ChildSpec launch;
    launch.argv = cmd;
    launch.out = StdoutMode::Lines;
    std::optional<std::string> capture;
    if (auto path = private_temp_file("ovri_ff_stderr.txt")) {
        if (std::ofstream(*path, std::ios::trunc)) capture = path->string();
    }
    if (capture) {
        launch.err = StderrMode::File;
        launch.err_file = *capture;
    }
    auto child = _start_in_slot(launch);

    std::optional<double> last_report;
    std::string line;
    while (child->read_line(line)) {
        auto t = output_time_of(line);
        if (!t) continue;
        const double now = now_s();
        if (last_report && now - *last_report < REPORT_INTERVAL_S) continue;
        last_report = now;
        _progress_1dp(map_progress(*t, dur, lo, hi), phase, note);
    }
    const int code = child->wait();

    // A stopped run is no failure of ffmpeg: nothing to log, and the job ends here.
    _throw_if_cancelled();
    if (code == 0) return true;

    if (capture) {
        bool read_ok = false;
        const std::string text = utf8_valid(read_whole(*capture, read_ok));
        if (read_ok) {
            _last_err = last_error_line(text);
            append_error_record(cmd, text);
        }
    }
    return false;
}

}  // namespace ovri
