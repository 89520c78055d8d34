// Pure helpers of the AI interpolation route (rife_path.cpp): progress arithmetic,
// the frame count asked of the interpolation tool, frame-name parsing and the
// scratch-space estimate. Only free_bytes_at looks at the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovri::rife {

// The source's frame rate as the route uses it: a rate that reads as 0 (or less, or
// not a number) counts as 30.
double source_rate(double fps);

// Extraction progress, 3..18: 3 + n / max(dur * rate, 1) * 15, capped at 18, fraction dropped.
// A duration that is not a finite number counts as 0; a negative n as 0.
int extract_percent(long long n, double dur, double fps);

// Interpolation progress, 20..70: 20 + min(done / max(expected, 1) * 50, 50), fraction
// dropped; a negative done counts as 0.
int interpolate_percent(long long done, long long expected);

// How many frames the tool must write so that, read at 120 frames per second, they
// last as long as the source's `total` frames at its own rate:
// round(total * 120 / rate), never fewer than total.
long long target_frames(long long total, double fps);

// An interpolated frame file: its name ends in ".jpg" or ".png", any case.
bool is_frame_name(const std::string& name);

struct FrameName {
    long long number;       // the part before the extension, as a whole number
    std::string extension;  // with its dot, as written (".png", ".PNG")
};
// "00000001.png" -> {1, ".png"}; nullopt when the part before the extension is not
// all decimal digits (or is empty, or too long to be a number).
std::optional<FrameName> parse_frame_name(const std::string& name);

// A folder made safe for an ffmpeg image-sequence pattern: every "%" doubled, so that
// only the pattern's own "%08d" is a placeholder.
std::string pattern_dir(const std::string& dir);

// Free space for an unprivileged writer at dir; nullopt when it cannot be read.
// (The one helper here that looks at the file system.)
std::optional<std::uint64_t> free_bytes_at(const std::filesystem::path& dir);

// Scratch space the route needs at its peak (the extracted frames and the interpolated
// ones exist side by side): dur * rate extracted JPEGs at 0.5 bytes per pixel plus
// dur * 120 PNGs at 2 bytes per pixel. nullopt when the source's size or duration is
// unknown (then nothing can be said and the route goes ahead).
std::optional<std::uint64_t> scratch_bytes_needed(int width, int height, double dur, double fps);

// Scratch space still needed once extraction is done, from the number of extracted
// frames (for sources without a duration, such as raw .h264 streams): the interpolated
// PNGs, target_frames(extracted, fps) at 2 bytes per pixel. nullopt when the size or
// the count is unknown.
std::optional<std::uint64_t> interpolated_bytes_needed(int width, int height, long long extracted, double fps);

// The frames a source promises: nb_frames when known (> 0), else round(dur * fps) when
// both are positive finite numbers; 0 when unknown. For a variable-rate source fps
// should be the average rate, not the stream's base rate, or the promise runs high.
long long promised_frames(double dur, double fps, long long nb_frames = 0);

// Whether the extraction stage fell short, as the failure note for the page; nullopt
// when it is whole. In order: no frames at all: "No frames extracted"; fewer than 90 %
// of a known promise: "Frame extraction stopped early (10 of 60 frames)"; an exit code
// other than 0: "Frame extraction failed (exit code 1)". promised 0 means unknown.
std::optional<std::string> extraction_shortfall(int exit_code, long long written, long long promised);

// Whether the frames clearly cannot fit: the estimate exceeds the free space.
// Without an estimate or without a reading of the free space the answer is no.
bool clearly_too_big(std::optional<std::uint64_t> needed, std::optional<std::uint64_t> free_bytes);

}  // namespace ovri::rife
