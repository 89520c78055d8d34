// The preview strip: up to 16 JPEG frames taken at even steps over the whole length
// of a source. extract_preview_frames runs a whole extraction; the helpers here are
// its separable steps, so that each can be checked on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/child_slot.h"
#include "engine/media_info.h"

namespace ovri {

// How many frames ffmpeg is asked for: the moments i * span / 16, i = 0..15.
inline constexpr int PREVIEW_FRAMES = 16;
// Name prefix of the per-extraction scratch folder in the system temp folder.
inline constexpr const char* PREVIEW_SCRATCH_PREFIX = "ovri_pv_";
// ffmpeg's output pattern inside the scratch folder: name order is time order.
inline constexpr const char* PREVIEW_FRAME_PATTERN = "f%03d.jpg";
// The most decoding a strip may cost when every picture is decoded, in pixels:
// ten seconds of 1080p at 30 fps, about a second of work on two cores.
inline constexpr double PREVIEW_DECODE_BUDGET = 10.0 * 1920 * 1080 * 30;
// What the strip spans when the length is unknown, at most.
inline constexpr double PREVIEW_UNKNOWN_SPAN = 16.0;

// How ffmpeg finds the strip's frames. Either way frame i is the first picture it
// decodes at or after i * span / 16 (at most one per step), so a step without such a
// picture gives no frame.
enum class PreviewMethod {
    // Decode every picture: the exact moments, at a cost that grows with length
    // and picture size.
    EveryPicture,
    // Read and decode keyframes only: each frame is the first keyframe of its step,
    // at a cost that grows with the number of keyframes, not the length (so a codec
    // whose every picture is a keyframe decodes them all). In an MP4 with B-frames,
    // ffmpeg 5.1 times keyframes read alone off by up to the reordering depth, which
    // can move a frame to the neighbouring keyframe.
    Keyframes,
};

struct PreviewPlan {
    PreviewMethod method = PreviewMethod::EveryPicture;
    double span = 1.0;  // seconds from the start over which the 16 moments lie
    // Every picture decoded only where each sixteenth of the span holds at least
    // PREVIEW_REFERENCE_ONLY_PICTURES pictures: then pictures that no other refers to
    // (most B-frames) are skipped, about a fifth of the decode, and every slot still
    // has a picture to show.
    bool reference_pictures_only = false;
};

inline constexpr double PREVIEW_REFERENCE_ONLY_PICTURES = 8;

// The plan for a source: every picture when decoding all of it fits
// PREVIEW_DECODE_BUDGET (short or small sources, which often have fewer than 16
// keyframes), keyframes otherwise, always over the whole duration. An unknown
// duration (0) spans what the budget decodes, between 1 s and PREVIEW_UNKNOWN_SPAN.
// Unknown size counts as 1920x1080, an unusable rate as 30 fps.
PreviewPlan preview_plan(const MediaInfo& info);

// The video filter: a select of the first picture in each of the 16 steps, then
// "scale=-2:600". Numbers are written independently of the C locale.
std::string preview_filter(const PreviewPlan& plan);

// The full ffmpeg argument list (argv[0] is the tool) that writes the frames of
// source into scratch as f001.jpg, f002.jpg, ... (16 at most, 600 pixels high, -q:v 4).
// A non-empty colour_filter (jpeg_colour_filter of the source) follows the preview
// filter, so that it converts only the small frames kept.
std::vector<std::string> preview_command(const std::string& ffmpeg, const std::string& source,
                                         const std::filesystem::path& scratch, const PreviewPlan& plan,
                                         const std::string& colour_filter = "");

// A whole extraction: ffmpeg, at low priority, writes the frames of source (described
// by info, from probe_media) into a scratch folder, use gets the frame files (none
// when ffmpeg made none: no video, ffmpeg missing or failing), and the folder is
// removed again on every path. Throws when the folder cannot be made or listed. Its
// children run in slot, so a newer request or the program's end stops them
// (JobCancelled).
void extract_preview_frames(const std::string& ffmpeg, const std::string& source, const MediaInfo& info,
                            ChildSlot& slot, const std::function<void(const std::vector<std::filesystem::path>&)>& use);

// The ".jpg" files directly in dir, sorted by name. Throws std::filesystem_error
// when the folder cannot be listed.
std::vector<std::filesystem::path> preview_frame_files(const std::filesystem::path& dir);

}  // namespace ovri
