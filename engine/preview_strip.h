// The preview strip: up to 16 JPEG frames taken at even steps from the start of a
// source, sent to the page as data URLs in one "ovriPreview([...])" call.
//
// Api::_extract_preview (preview_strip.cpp) runs the whole extraction; the helpers
// here are its separable steps, so that each can be checked on its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ovri {

// How many frames ffmpeg is asked for; also the numerator of the sampling rate.
inline constexpr int PREVIEW_FRAMES = 16;
// Name prefix of the per-extraction scratch folder in the system temp folder.
inline constexpr const char* PREVIEW_SCRATCH_PREFIX = "ovri_pv_";
// ffmpeg's output pattern inside the scratch folder: name order is time order.
inline constexpr const char* PREVIEW_FRAME_PATTERN = "f%03d.jpg";

// The video filter for a source of the given length in seconds:
// "fps=<rate>,scale=-2:600", rate = max(16 / duration, 0.05) with exactly five
// decimals. A duration that could not be measured (0, and anything not above 0)
// counts as 1 second. Independent of the C locale.
std::string preview_filter(double duration);

// The full ffmpeg argument list (argv[0] is the tool) that writes the frames of
// source into scratch. A non-empty colour_filter (jpeg_colour_filter of the source)
// follows the preview filter, so that it converts only the small frames kept.
std::vector<std::string> preview_command(const std::string& ffmpeg, const std::string& source,
                                         const std::filesystem::path& scratch, double duration,
                                         const std::string& colour_filter = "");

// The ".jpg" files directly in dir, sorted by name. Throws std::filesystem_error
// when the folder cannot be listed.
std::vector<std::filesystem::path> preview_frame_files(const std::filesystem::path& dir);

// The page call for the given frame files, in their order:
// "ovriPreview([" + "\"data:image/jpeg;base64,...\"" joined by ", " + "])".
// Empty when frames is empty. Throws std::runtime_error when a file cannot be read.
std::string preview_script(const std::vector<std::filesystem::path>& frames);

}  // namespace ovri
