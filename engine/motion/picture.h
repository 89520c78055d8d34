// One raw video frame in ffmpeg's rawvideo yuv420p layout, the unit the motion route
// streams between the decoding and the encoding ffmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovri {

// One frame as ffmpeg's rawvideo yuv420p lays it out: the Y plane, then U, then V, rows
// packed; the chroma planes are (width+1)/2 x (height+1)/2 (odd sizes happen).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    Picture() = default;
    Picture(int width, int height);  // sized for that frame
    static std::size_t size_for(int width, int height);
    int plane_width(int plane) const;  // plane 0 = Y, 1 = U, 2 = V
    int plane_height(int plane) const;
    std::uint8_t* plane(int p);
    const std::uint8_t* plane(int p) const;

private:
    std::size_t plane_offset(int p) const;
};

}  // namespace ovri
