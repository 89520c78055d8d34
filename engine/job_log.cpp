#include "engine/job_log.h"

#include <nlohmann/json.hpp>

#include "util/text_utils.h"

namespace ovri {
namespace {

// A text as a JSON string: quoted, so that spaces, quotes and line breaks in a name
// cannot blur where it ends. The log is UTF-8, so other characters stay as they are.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A reason or summary on the record's own line.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

const char* on_off(bool on) { return on ? "on" : "off"; }

// Only a length its header got wrong is worth a line: the summary holds the rest.
std::string length_line(const JobStarted& s) {
    if (!(s.header_seconds > 0) || !(s.seconds > 0)) return "";
    return "\n[job]   length: " + format_fixed(s.seconds, 1) + " s read from its streams; its header claimed " +
           format_fixed(s.header_seconds, 1) + " s";
}

}  // namespace

std::string options_text(const ConversionOptions& o) {
    return o.fps + " fps, " + o.codec + ", hardware encoder " + on_off(o.gpu) + ", AI interpolation " +
           on_off(o.rife) + ", smooth motion " + on_off(o.smooth) + ", " +
           (o.rate.mode == RateControl::Mode::quality ? "quality " + std::to_string(o.rate.quality) + " of 10"
                                                       : format_fixed(o.rate.bitrate, 1) + " Mbit/s");
}

const char* job_end_name(JobEnd end) {
    switch (end) {
        case JobEnd::done: return "done";
        case JobEnd::cancelled: return "cancelled";
        case JobEnd::failed: break;
    }
    return "failed";
}

void JobLog::write(const std::string& lines) const {
    // A record too long for the log (a huge error output) keeps its head; each record
    // stays whole lines.
    std::string record = utf8_head(utf8_valid(lines), MAX_RECORD_CHARS);
    if (record.empty() || record.back() != '\n') record += '\n';
    try {
        write_(record);
    } catch (...) {
        // A log that cannot be written never changes the job.
    }
}

void JobLog::job_started(const JobStarted& s) {
    write("[job] started: source " + quoted(s.source) + "\n[job]   summary: " +
          (s.summary.empty() ? std::string("(not read yet)") : one_line(s.summary)) +
          length_line(s) + "\n[job]   options: " + options_text(s.options) + "\n[job]   output: " + quoted(s.output));
}

void JobLog::command_started(const std::vector<std::string>& argv) {
    write("[job] run: " + nlohmann::json(argv).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JobLog::encoder_tried(const EncoderAttempt& a) {
    write("[job] encoder " + a.encoder + ": " + (a.succeeded ? std::string("whole output") : "failed: " + one_line(a.why)));
}

void JobLog::job_ended(const JobOutcome& o) {
    std::string text = std::string("[job] ended: ") + job_end_name(o.end) + " after " + format_fixed(o.seconds, 1) +
                       " s\n[job]   phase: " + o.phase + "\n[job]   reason: " + one_line(o.note);
    if (!o.output.empty()) text += "\n[job]   output: " + quoted(o.output) + " (" + std::to_string(o.bytes) + " bytes)";
    write(text);
}

}  // namespace ovri
