/*
 * Judges a finished conversion and estimates disk space before one begins, reporting a problem as
 * an optional note where an empty optional means no objection. After a run, the encoder's error
 * text is searched first; only when it shows no write failure is ffprobe started, its JSON reduced
 * to an OutputReading, and that reading compared with the expected length. Before a run, bitrate
 * and length become a byte estimate that is set against the folder's free space. Unknown durations
 * travel through both halves as 0, and the functions share no state.
 */
#include "engine/output_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "util/path_text.h"
#include "engine/child_slot.h"
#include "engine/platform/process.h"
#include "engine/short_run.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

// Reading a header takes well under a second; the limit is for a machine that is busy
// with something else (a loaded Windows machine was seen taking 20 s to start ffprobe).
constexpr auto PROBE_LIMIT = std::chrono::seconds(60);

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// A number from ffprobe's JSON, which writes durations as texts ("2.000000").
double seconds_value(const nlohmann::json& v) {
    // Folds a missing, unparsable, infinite, zero or negative duration into 0, so callers have one
    // value to test for "unknown".
    std::optional<double> d;
    if (v.is_number()) d = v.get<double>();
    if (v.is_string()) d = parse_decimal(v.get<std::string>());
    return d && std::isfinite(*d) && *d > 0 ? *d : 0.0;
}

// ffprobe's reason without its "[mov,mp4,... @ 0x...] " prefix or the file's path.
std::string probe_reason(const std::string& err, const std::string& file) {
    // Takes the first line that still has text once its prefixes are gone: "[mov @ 0x1] moov atom
    // not found" gives "moov atom not found". A line that becomes empty leaves first empty, so the
    // loop moves on to the next one.
    std::string first;
    std::size_t start = 0;
    while (start < err.size() && first.empty()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line(trim(std::string_view(err).substr(start, end - start)));
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            const auto close = line.find("] ");
            if (close != std::string::npos) line = line.substr(close + 2);
        }
        if (line.starts_with(file + ": ")) line = line.substr(file.size() + 2);
        first = std::string(trim(line));
    }
    // Made valid before it is shortened, because ffprobe's output can carry arbitrary bytes from a
    // file name.
    return utf8_head(utf8_valid(first), 60);
}

// "3.8" below 10 MB, "25" above; up or down to the shown precision.
std::string megabytes(std::uint64_t bytes, bool round_up) {
    // The tenths are tested after rounding, so a value that rounds up to ten loses its decimal:
    // 9.96 MB rounded up gives 100 tenths, fails the test and is shown as "10", while rounded down
    // it gives 99 tenths and "9.9".
    const double mb = static_cast<double>(bytes) / 1e6;
    if (mb < 10) {
        const double tenths = round_up ? std::ceil(mb * 10) : std::floor(mb * 10);
        if (tenths < 100) return format_fixed(tenths / 10, 1);
    }
    return format_fixed(round_up ? std::ceil(mb) : std::floor(mb), 0);
}

std::string folder_of(const std::string& path) {
    const fs::path folder = path_from_utf8(path).parent_path();
    return folder.empty() ? std::string(".") : utf8_from_path(folder);
}

}  // namespace

OutputReading read_output(const std::string& ffprobe, const std::string& file, ChildSlot* slot) {
    OutputReading r;
    try {
        ChildSpec launch;
        launch.argv = {ffprobe, "-v", "error", "-show_entries",
                     "stream=codec_type,duration:stream_disposition=attached_pic:format=duration", "-of", "json", file};
        launch.out = StdoutMode::Capture;
        launch.err = StderrMode::Capture;
        std::string start_failure;
        const auto out = run_to_end(slot, launch, PROBE_LIMIT, &start_failure);
        if (!out) {
            // No result means either that the tool did not start, in which case start_failure
            // holds the reason, or that it gave no answer within PROBE_LIMIT.
            r.probe_error = start_failure.empty() ? "ffprobe did not answer" : utf8_head(utf8_valid(start_failure), 60);
            return r;
        }
        if (out->exit_code != 0) {
            r.probe_error = probe_reason(out->err, file);
            return r;
        }
        // With exceptions turned off, malformed JSON yields a discarded value, which is not an
        // object and so is caught by the next test.
        const auto doc = nlohmann::json::parse(out->out, nullptr, false);
        if (!doc.is_object()) {
            r.probe_error = "unreadable ffprobe answer";
            return r;
        }
        r.opened = true;
        double video = 0;
        for (const auto& s : doc.value("streams", nlohmann::json::array())) {
            if (!s.is_object() || s.value("codec_type", "") != "video") continue;
            const auto disp = s.value("disposition", nlohmann::json::object());
            // Cover art is listed by ffprobe as a video stream; counting it would make a file with
            // one real video look as if it had two.
            if (disp.is_object() && disp.value("attached_pic", 0) != 0) continue;
            // Only the first counted stream supplies the duration; later ones just raise the
            // count, which judge_output rejects above one.
            if (++r.video_streams == 1) video = seconds_value(s.value("duration", nlohmann::json()));
        }
        const auto format = doc.value("format", nlohmann::json::object());
        const double whole = format.is_object() ? seconds_value(format.value("duration", nlohmann::json())) : 0.0;
        r.video_seconds = video > 0 ? video : whole;
    } catch (const JobCancelled&) {
        // This handler has to stand ahead of the general one, so that a cancel reaches the caller
        // instead of being turned into a probe error.
        throw;
    } catch (const std::exception& e) {
        // A JSON field of an unexpected type throws after opened was already set, so it is taken
        // back here.
        r.opened = false;
        r.probe_error = utf8_head(utf8_valid(e.what()), 60);
    }
    return r;
}

// The two terms meet at 25 s: a 10 s output may be 0.5 s short, a 100 s output 2 s.
double duration_tolerance(double expected) { return std::max(0.5, 0.02 * expected); }

std::string shown_folder(const std::string& path) {
    return utf8_valid(folder_of(path));
}

bool disk_full_error(const std::string& error_tail) {
    return contains(error_tail, "No space left on device") || contains(error_tail, "Disk quota exceeded");
}

std::optional<std::string> write_failure_note(const std::string& error_tail, const std::string& folder) {
    std::optional<std::string> other;
    std::size_t start = 0;
    // Splits at carriage returns as well as newlines, since ffmpeg rewrites its progress line with
    // a bare "\r". The empty piece inside "\r\n" matches nothing.
    while (start < error_tail.size()) {
        std::size_t end = error_tail.find_first_of("\r\n", start);
        if (end == std::string::npos) end = error_tail.size();
        const std::string line = error_tail.substr(start, end - start);
        start = end + 1;

        // A full disk or an oversized file returns at once, even if a general failure was noted on
        // an earlier line, because it names the cause more exactly.
        if (disk_full_error(line)) {
            return "Not enough disk space in " + folder;
        }
        if (contains(line, "File too large")) return "File too large for the drive of " + folder;
        // Lines where the muxer failed to put data into the file, with the system's reason last.
        const bool writing = contains(line, "Error writing trailer") || contains(line, "Error closing file") ||
                             contains(line, "av_interleaved_write_frame()") ||
                             contains(line, "Error submitting a packet to the muxer") ||
                             contains(line, "Error muxing a packet");
        if (writing && !other) {
            // Searches from the end because the path in the line may contain ": " itself: "Error
            // writing trailer of a: b.mp4: Input/output error" gives "Input/output error".
            const auto colon = line.rfind(": ");
            const std::string reason =
                colon == std::string::npos ? std::string() : std::string(trim(line.substr(colon + 2)));
            other = "Could not write to " + folder;
            if (!reason.empty()) *other += " (" + utf8_head(utf8_valid(reason), 60) + ")";
        }
    }
    return other;
}

std::optional<std::string> judge_output(const OutputReading& r, double expected, const std::string& error_tail,
                                        const std::string& folder) {
    if (auto note = write_failure_note(error_tail, folder)) return note;
    if (!r.opened) {
        const std::string reason = r.probe_error.empty() ? std::string() : " (" + r.probe_error + ")";
        return "The converted file cannot be read" + reason;
    }
    if (r.video_streams == 0) return std::string("The converted file has no video");
    if (r.video_streams > 1) return "The converted file has " + std::to_string(r.video_streams) + " video streams";
    // For 2.0 s expected, 1.5 s passes and 1.4 s does not. An unknown duration reads as 0, so it
    // counts as incomplete once more than 0.5 s is expected.
    if (std::isfinite(expected) && expected > 0 && r.video_seconds < expected - duration_tolerance(expected)) {
        return "The converted file is incomplete (" + format_fixed(r.video_seconds, 1) + " s of " +
               format_fixed(expected, 1) + " s)";
    }
    return std::nullopt;
}

std::string header_length_note(double claimed, double read) {
    if (!std::isfinite(claimed) || !std::isfinite(read) || claimed <= 0 || read <= 0) return "";
    // The tolerance comes from the claimed length: a claim of 100 s is left alone when at least 98
    // s were read.
    if (claimed <= read + duration_tolerance(claimed)) return "";
    return " (" + format_fixed(read, 1) + " s long; its header claimed " + format_fixed(claimed, 1) + " s)";
}

std::optional<std::string> check_output(const std::string& ffprobe, const std::string& file, double expected,
                                        const std::string& error_tail, ChildSlot* slot) {
    const std::string folder = shown_folder(file);
    // A reported write failure needs no probe to be a failure.
    if (auto note = write_failure_note(error_tail, folder)) return note;
    // The error text was searched above, so an empty one is passed on.
    return judge_output(read_output(ffprobe, file, slot), expected, "", folder);
}

double expected_seconds(double duration, long long frames, double fps) {
    if (std::isfinite(duration) && duration > 0) return duration;
    // For example, 120 frames at 24 fps give 5 s.
    if (frames > 0 && std::isfinite(fps) && fps > 0) return static_cast<double>(frames) / fps;
    return 0;
}

std::optional<std::uint64_t> output_bytes_estimate(double video_mbit_s, double seconds) {
    if (!std::isfinite(video_mbit_s) || video_mbit_s <= 0 || !std::isfinite(seconds) || seconds <= 0) {
        return std::nullopt;
    }
    // Megabits and kilobits are both brought to bits per second before adding. At 8 Mbit/s for 60
    // s that is 8,320,000 bits/s, 62.4 million bytes, and about 66.6 million with the margins.
    const double bits_per_s = video_mbit_s * 1e6 + AUDIO_KBIT_S * 1e3;
    const double bytes = bits_per_s / 8 * seconds * 1.05 + 1024.0 * 1024.0;
    // Converting a double beyond the integer's range is undefined behaviour, so huge estimates are
    // capped before the cast.
    if (bytes >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(std::ceil(bytes));
}

std::optional<std::uint64_t> free_bytes_in(const std::string& folder) {
    std::error_code ec;
    const auto info = fs::space(path_from_utf8(folder), ec);
    // The filesystem library reports a figure it cannot determine as -1 cast to unsigned, which
    // would otherwise read as nearly endless space.
    if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

namespace {
std::string space_figures(std::uint64_t needed, std::uint64_t free_bytes) {
    return "about " + megabytes(needed, true) + " MB needed, " + megabytes(free_bytes, false) + " MB free";
}
}  // namespace

std::optional<std::string> space_note(const std::string& folder, std::optional<std::uint64_t> needed,
                                      std::optional<std::uint64_t> free_bytes) {
    // An exact fit is accepted, and an unknown figure never blocks a run.
    if (!needed || !free_bytes || *needed <= *free_bytes) return std::nullopt;
    return "Not enough disk space in " + folder + ": " + space_figures(*needed, *free_bytes);
}

std::optional<std::string> forecast_space_note(const std::string& output_path, std::uint64_t forecast) {
    // The lookup uses the folder's own path; the text from shown_folder is adjusted for display
    // and goes only into the note.
    const auto free_bytes = free_bytes_in(folder_of(output_path));
    if (!free_bytes || forecast <= *free_bytes) return std::nullopt;
    return "May not fit in " + shown_folder(output_path) + ": " + space_figures(forecast, *free_bytes);
}

std::optional<std::string> check_free_space(const std::string& output_path, const RateControl& rate, double duration,
                                            long long frames, double fps) {
    if (rate.mode != RateControl::Mode::bitrate) return std::nullopt;
    // When neither duration nor frames with fps are known, the length is 0, the estimate is empty
    // and no objection is raised.
    const auto needed = output_bytes_estimate(rate.bitrate, expected_seconds(duration, frames, fps));
    if (!needed) return std::nullopt;
    return space_note(shown_folder(output_path), needed, free_bytes_in(folder_of(output_path)));
}

}  // namespace ovri
