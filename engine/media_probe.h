// The three ffprobe queries and the parsing of their answers, plus the video-stream
// check a job makes before it encodes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovri {

class ChildSlot;

// Runs FFPROBE with args and the path last; its standard output, or nullopt when it
// could not run or did not end within the query time limit (20 s). With a slot, the
// query runs in it: a cancel kills it at once and JobCancelled is thrown.
std::optional<std::string> run_probe_query(const std::vector<std::string>& args, const std::string& path,
                                           ChildSlot* slot = nullptr);

// Parsers of the query outputs; each gives its fallback on any failure.
std::string summary_from(const std::string& json_text, std::uintmax_t file_size);  // "" on failure
// The summary of one ffprobe stream object (its width, height and r_frame_rate);
// summary_from reads the first stream of the answer with it. "" on failure.
std::string summary_from_stream(const nlohmann::json& stream, std::uintmax_t file_size);
double duration_from(const std::string& text);                                      // 0.0 on failure
double fps_from(const std::string& text);                                           // 30.0 on failure

enum class VideoPresence { Yes, No, Unknown };
// Whether the file has a video stream (cover art does not count). Unknown when
// ffprobe cannot tell (not runnable, not a media file it reads).
VideoPresence video_presence(const std::string& path, ChildSlot* slot = nullptr);

}  // namespace ovri
