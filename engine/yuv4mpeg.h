// Frames through a pipe as YUV4MPEG2: one header line that describes every frame (size,
// rate, pixel aspect), then each frame as "FRAME" and its planes. ffmpeg writes and reads
// it, and unlike bare raw frames it carries the size and aspect that rotation and
// anamorphic sources change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/motion/picture.h"

namespace ovri {

class ChildProcess;

struct Yuv4mpegHeader {
    int width = 0;
    int height = 0;
    long long rate_num = 0;  // frames per second as num/den
    long long rate_den = 1;
    std::string aspect = "0:0";  // the pixel aspect, "0:0" when unknown
};

// The header line (without its line end) of a stream of 8-bit 4:2:0 frames; nullopt for
// anything else (another format, a missing or zero size or rate).
std::optional<Yuv4mpegHeader> parse_yuv4mpeg_header(std::string_view line);
// The header line for header, progressive, with its line end.
std::string yuv4mpeg_header_line(const Yuv4mpegHeader& header);

// Reads a stream from a child's standard output (StdoutMode::Bytes).
class Yuv4mpegReader {
public:
    explicit Yuv4mpegReader(ChildProcess& source) : source_(source) {}
    // Reads the header: nullopt when the stream ended before one; throws
    // std::runtime_error when the stream is not 8-bit 4:2:0 frames.
    std::optional<Yuv4mpegHeader> read_header();
    // The next frame into picture (sized for the header); false at the stream's end.
    // Throws std::runtime_error on a malformed frame.
    bool read_frame(Picture& picture);

private:
    // The next line without its end, at most max bytes; nullopt at the stream's end.
    std::optional<std::string> read_line(std::size_t max);
    bool fill();
    // Fills n bytes at to; false when the stream ends first.
    bool read_exact(std::uint8_t* to, std::size_t n);

    ChildProcess& source_;
    Yuv4mpegHeader header_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Writes one frame, "FRAME" and its planes, to a child's standard input; false once the
// child no longer reads.
bool write_yuv4mpeg_frame(ChildProcess& sink, const Picture& picture);

}  // namespace ovri
