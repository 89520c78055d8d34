// Naming the output file, and writing it safely: ffmpeg writes into a hidden
// temporary file beside the output, which replaces the output only once a run has
// succeeded. A failed or cancelled run leaves the earlier output untouched.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ovri {

// The longest file name, in bytes, the file systems the program writes to take.
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// The source path without its file name's extension, then "_ovri_", fps and "fps.mp4";
// a name that would pass MAX_NAME_BYTES has its stem cut between characters. Where a
// leading dot hides a file (not on Windows), the stem's leading dots are dropped, and a
// stem of dots alone becomes "video": ".mp4" gives "mp4_ovri_60fps.mp4".
// With a folder, the same name in that folder instead of beside the source.
std::string output_path_for(const std::string& src, const std::string& fps, const std::string& folder = "");

// Why nothing can be saved into a chosen folder: gone, not a folder, or not taking new
// files (read-only, no permission). nullopt when a file can be made there.
std::optional<std::string> output_folder_problem(const std::string& folder);

// Why nothing can be saved under out although the folder takes new files: a folder
// of that name, or something that is not a file (a device, a pipe) in the way.
// nullopt when out is free or an ordinary file that can be replaced.
std::optional<std::string> output_name_problem(const std::string& out);

// The file name after the last slash or backslash.
std::string file_name_of(const std::string& path);

// File names up to this many bytes fit on every file system the program writes to.
inline constexpr std::size_t SHORT_NAME = 64;

class PendingOutput {
public:
    explicit PendingOutput(std::string out);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& final_path() const { return out_; }
    // Where ffmpeg writes: ".<stem>.<8 hex>.part.mp4" in the output's folder, hidden and
    // still ".mp4". Its name is no longer than the output's name (or SHORT_NAME), in bytes
    // and in UTF-16 units, so it fits wherever the output's name fits; a long stem is cut
    // between characters.
    const std::string& temp_path() const { return temp_; }
    // Moves the finished file into place; throws std::runtime_error when that fails.
    void commit();
    // Drops what a failed attempt wrote, so the next attempt starts clean.
    void discard() noexcept;

private:
    std::string out_;
    std::string temp_;
    bool committed_ = false;
};

}  // namespace ovri
