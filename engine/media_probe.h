// Running an ffprobe query, and reading the page's summary and frame rates from its answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ovri {

class ChildSlot;

// Runs the ffprobe at that path with args and the path last; its standard output, or nullopt when it
// could not run or did not end within limit. With a slot, the query runs in it: a
// cancel kills it at once and JobCancelled is thrown.
std::optional<std::string> run_probe_query(const std::string& ffprobe, const std::vector<std::string>& args,
                                           const std::string& path, ChildSlot* slot = nullptr,
                                           std::chrono::seconds limit = std::chrono::seconds(20));

// A time ffprobe writes as text under key ("8.333333"); nullopt when it is absent, not
// text, or not a finite number.
std::optional<double> text_seconds(const nlohmann::json& obj, const char* key);

// The summary of one ffprobe stream object (its width, height and r_frame_rate);
// "" on failure.
std::string summary_from_stream(const nlohmann::json& stream, std::uintmax_t file_size);
double fps_from(const std::string& text);                                           // 30.0 on failure
// "num/den" with an empty denominator counting as 1; nullopt for anything else, a
// zero denominator included.
std::optional<double> parse_rate(std::string_view text);

}  // namespace ovri
