// Script text for the page; the strip's frames become data URLs straight inside the one
// call text, read once and encoded into its storage.
#include "shell/page_script.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/job_queue.h"
#include "engine/output_file.h"
#include "util/path_text.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

constexpr std::string_view kCallOpen = "ovriPreview([";
constexpr std::string_view kCallClose = "])";
constexpr std::string_view kSeparator = ", ";
constexpr std::string_view kUrlPrefix = "data:image/jpeg;base64,";

// Reads a whole file into buf, reusing buf's storage.
void read_whole(const fs::path& file, std::string& buf) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + utf8_from_path(file));
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot size " + utf8_from_path(file));
    buf.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(buf.data(), size)) throw std::runtime_error("cannot read " + utf8_from_path(file));
}

// Replaces url with the frame data URL of bytes, encoded straight into url's storage.
void make_data_url(const std::string& bytes, std::string& url) {
    url.resize(kUrlPrefix.size() + base64_length(bytes.size()));
    std::copy(kUrlPrefix.begin(), kUrlPrefix.end(), url.begin());
    base64_encode(bytes, url.data() + kUrlPrefix.size());
}

// Appends value as JSON text (every non-ASCII character escaped) to out. This is
// nlohmann's own writer aimed at our buffer: dump() would return each frame's text as
// a fresh string that then had to be copied into the script once more.
void append_json(std::string& out, const nlohmann::json& value) {
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, std::string>(out),
                                                        ' ');
    writer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/true, /*indent_step=*/0);
}

// value as JSON text that is safe as a script's argument: every non-ASCII character is
// a \u escape, so U+2028/U+2029 (line ends in older script grammars) cannot end a
// string, and invalid UTF-8 is replaced rather than thrown on. "</script>" needs no
// care: the page runs these calls through evaluate-javascript, never inside an HTML
// <script> element, so no HTML parser ever looks for "</" in them.
std::string json_ascii_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string progress_script(std::string_view percent, const std::string& phase, const std::string& note) {
    std::string s = "ovriProgress(";
    s += percent;
    s += "," + json_ascii_string(phase) + "," + json_ascii_string(note) + ")";
    return s;
}

std::string job_ended_script(const JobOutcome& o) {
    const char* end = o.end == JobEnd::done ? "done" : o.end == JobEnd::cancelled ? "cancelled" : "failed";
    const nlohmann::json info = {{"end", end},         {"phase", o.phase}, {"note", o.note},
                                 {"output", o.output}, {"bytes", o.bytes}, {"seconds", o.seconds}};
    return "ovriJobEnded(" + json_ascii_text(info) + ")";
}

std::string json_ascii_string(const std::string& text) { return json_ascii_text(nlohmann::json(text)); }

std::string file_chosen_script(const std::string& name) {
    return "ovriFileChosen(" + json_ascii_string(name) + ")";
}

std::string file_loaded_script(const SourceSummary& summary) {
    std::string s = "ovriFileLoaded(" + json_ascii_string(summary.name) + "," + json_ascii_string(summary.meta);
    std::string details;
    if (std::isfinite(summary.duration) && summary.duration > 0) {
        details = "\"duration\":" + format_fixed(summary.duration, 3);
    }
    // A choice of sound only where there is one to make.
    if (summary.sound_tracks.size() > 1) {
        if (!details.empty()) details += ",";
        details += "\"tracks\":" + json_ascii_text(nlohmann::json(summary.sound_tracks)) +
                   ",\"defaultTrack\":" + std::to_string(summary.default_sound_track);
    }
    if (!summary.problem.empty() || !details.empty()) s += "," + json_ascii_string(summary.problem);
    if (!details.empty()) s += ",{" + details + "}";
    return s + ")";
}

std::string file_loaded_script(const std::string& name, const std::string& meta, const std::string& problem,
                               double duration) {
    return file_loaded_script(SourceSummary{name, meta, problem, duration});
}

std::string notice_script(const std::string& text) { return "ovriNotice(" + json_ascii_string(text) + ")"; }



std::string output_script(const SavedOutput& o) {
    const nlohmann::json info = {{"name", o.name},   {"folder", o.folder},          {"bytes", o.bytes},
                                 {"route", o.route}, {"routeLabel", o.route_label}};
    return "ovriOutput(" + json_ascii_text(info) + ")";
}

namespace {

const char* state_id(RowState state) {
    switch (state) {
        case RowState::reading: return "reading";
        case RowState::waiting: return "waiting";
        case RowState::unusable: return "unusable";
        case RowState::converting: return "converting";
        case RowState::done: return "done";
        case RowState::failed: return "failed";
        case RowState::cancelled: return "cancelled";
    }
    return "failed";
}

// The options a row started with, as the user set them: "60 fps · H.264 · quality 5".
std::string options_text(const ConversionOptions& o) {
    std::string text = o.fps + " fps \u00b7 " + (o.codec == "h265" ? "H.265" : "H.264") + " \u00b7 ";
    if (o.rate.mode == RateControl::Mode::quality)
        text += "quality " + std::to_string(o.rate.quality);
    else
        text += format_fixed(o.rate.bitrate, 0) + " Mbit/s";
    if (o.max_lines > 0) text += " · at most " + std::to_string(o.max_lines) + " lines";
    return text;
}

nlohmann::json row_json(const QueueRow& r) {
    nlohmann::json row = {{"id", r.id},     {"name", r.name},     {"state", state_id(r.state)},
                          {"meta", r.meta}, {"reason", r.reason}, {"duration", std::isfinite(r.duration) ? r.duration : 0.0}};
    if (!r.output.empty()) row["output"] = file_name_of(r.output);
    if (r.options) row["options"] = options_text(*r.options);
    return row;
}

}  // namespace

std::string queue_rows_added_script(const std::vector<QueueRow>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : rows) list.push_back(row_json(r));
    return "ovriQueueAdded(" + json_ascii_text(list) + ")";
}

std::string queue_row_script(const QueueRow& row) { return "ovriQueueRow(" + json_ascii_text(row_json(row)) + ")"; }

std::string queue_order_script(const std::vector<int>& ids) {
    return "ovriQueueOrder(" + json_ascii_text(nlohmann::json(ids)) + ")";
}

std::string queue_ended_script(const QueueTally& t) {
    return "ovriQueueEnded(" +
           json_ascii_text({{"converted", t.converted},
                            {"failed", t.failed},
                            {"cancelled", t.cancelled},
                            {"waiting", t.waiting},
                            {"stoppedBecause", t.stopped_because},
                            {"text", queue_tally_text(t)}}) +
           ")";
}

std::string queue_picture_script(int id, const std::string& jpeg) {
    std::string url;
    make_data_url(jpeg, url);
    return "ovriQueuePicture(" + std::to_string(id) + ", \"" + url + "\")";
}

std::string preview_script(const std::vector<fs::path>& frames) {
    if (frames.empty()) return {};

    // One allocation for the whole call: its length follows from the file sizes.
    std::size_t total = kCallOpen.size() + kCallClose.size() + (frames.size() - 1) * kSeparator.size();
    for (const auto& f : frames) total += 2 + kUrlPrefix.size() + base64_length(static_cast<std::size_t>(fs::file_size(f)));
    std::string script;
    script.reserve(total);
    script.append(kCallOpen);

    std::string bytes;                  // one read buffer, reused for every frame
    nlohmann::json url = std::string();  // one data URL, its storage reused as well
    auto& url_text = url.get_ref<std::string&>();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        read_whole(frames[i], bytes);
        make_data_url(bytes, url_text);
        if (i > 0) script.append(kSeparator);
        append_json(script, url);
    }
    script.append(kCallClose);
    return script;
}

}  // namespace ovri
