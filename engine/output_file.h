// Naming the output file, and writing it safely: ffmpeg writes into a hidden
// temporary file beside the output, which replaces the output only once a run has
// succeeded. A failed or cancelled run leaves the earlier output untouched.
#pragma once

#include <string>

namespace ovri {

// The source path without its file name's extension, then "_ovri_", fps and "fps.mp4".
std::string output_path_for(const std::string& src, const std::string& fps);

// The file name after the last slash or backslash.
std::string file_name_of(const std::string& path);

class PendingOutput {
public:
    explicit PendingOutput(std::string out);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& final_path() const { return out_; }
    // Where ffmpeg writes: a hidden name in the output's folder that keeps ".mp4".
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
