// Whether a finished output is whole before it replaces anything, and whether it can
// fit before a run starts. ffmpeg's exit code alone proves neither: ffmpeg 5.1 exits 0
// after "Error writing trailer of ...: No space left on device", leaving a file
// without its index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/conversion_options.h"

namespace ovri {

class ChildSlot;

// ---- after the run ----

// What ffprobe says about a finished output.
struct OutputReading {
    bool opened = false;       // ffprobe read the file
    std::string probe_error;   // when it could not: its reason ("moov atom not found")
    int video_streams = 0;     // cover pictures not counted
    double video_seconds = 0;  // the video stream's duration, else the file's; 0 when unknown
};

// Runs ffprobe on file (at most a minute), in slot when one is given (so that a cancel
// kills it and its owner hears of it). Never throws but JobCancelled from a cancelled slot: a
// tool that cannot start or does not answer gives a reading that did not open, with the
// reason.
OutputReading read_output(const std::string& ffprobe, const std::string& file, ChildSlot* slot = nullptr);

// How far short of the asked duration a whole output may be: max(0.5 s, 2 %).
double duration_tolerance(double expected_seconds);

// The output's folder as the user knows it: the path's folder part as a displayable
// text ("." when the path has none).
std::string shown_folder(const std::string& path);

// Whether an encoder's error output says the disk (or the user's quota) is full.
bool disk_full_error(const std::string& error_tail);
// A write failure reported in ffmpeg's error output, as a note: "Not enough disk space
// in <folder>" for a full disk or quota, "File too large for the drive of <folder>",
// "Could not write to <folder> (<reason>)" for other failures at a packet, the trailer
// or the file's close. nullopt when the error output reports none.
std::optional<std::string> write_failure_note(const std::string& error_tail, const std::string& folder);

// nullopt when the output is whole: ffmpeg reported no write failure, ffprobe opens it,
// it has exactly one video stream, and (when expected_seconds > 0) its video lasts at
// least expected_seconds - duration_tolerance. Otherwise a short note for the page,
// the first of: the write failure; "The converted file cannot be read (<reason>)";
// "The converted file has no video" / "... has N video streams"; "The converted file is
// incomplete (0.3 s of 2.0 s)". A longer output than asked is accepted.
std::optional<std::string> judge_output(const OutputReading& reading, double expected_seconds,
                                        const std::string& error_tail, const std::string& folder);

// When a source's header claims a length (claimed_seconds) plainly longer than the
// run found reading it to the end (read_seconds): " (4.0 s long; its header claimed
// 36000.0 s)", for the end of the "Saved" note. "" when the claim holds.
std::string header_length_note(double claimed_seconds, double read_seconds);

// read_output + judge_output for a finished temporary output, with its own folder.
std::optional<std::string> check_output(const std::string& ffprobe, const std::string& file,
                                        double expected_seconds, const std::string& error_tail,
                                        ChildSlot* slot = nullptr);

// ---- before the run ----

// Audio bitrate every output carries (the encoder tail's "-b:a 320k").
inline constexpr double AUDIO_KBIT_S = 320;

// The seconds an output will last: duration when known (> 0), else frames / fps when
// both are known, else 0.
double expected_seconds(double duration, long long frames = 0, double fps = 0);

// Bytes an output of that length takes: (video + 320 kbit/s audio) x seconds, plus 5 %
// and 1 MiB for the container and rate swings. nullopt when seconds or the bitrate is
// not a positive finite number (then nothing can be said).
std::optional<std::uint64_t> output_bytes_estimate(double video_mbit_s, double seconds);

// Free space for an unprivileged writer in folder; nullopt when it cannot be read.
std::optional<std::uint64_t> free_bytes_in(const std::string& folder);

// "Not enough disk space in <folder>: about N MB needed, M MB free" when needed exceeds
// free; nullopt when it fits or either figure is unknown. Below 10 MB the figures carry
// one decimal; needed is rounded up and free down, so the two never read alike.
std::optional<std::string> space_note(const std::string& folder, std::optional<std::uint64_t> needed,
                                      std::optional<std::uint64_t> free_bytes);

// The warning before Start for a size that is only a forecast (the trial encode's, in
// quality mode): "May not fit in <folder>: about N MB needed, M MB free" when it
// exceeds the free space of the output's folder; nullopt when it fits or that is unknown.
std::optional<std::string> forecast_space_note(const std::string& output_path, std::uint64_t forecast);

// The check before a run, for the output path: in bitrate mode, the size the bitrate
// allows over the seconds (see expected_seconds), against the free space of the
// output's folder. A constant quality gives no size to check beforehand (an easy source
// takes a tenth of a busy one's): then the encode itself tells a full disk.
std::optional<std::string> check_free_space(const std::string& output_path, const RateControl& rate, double duration,
                                            long long frames = 0, double fps = 0);

}  // namespace ovri
