/*
 * Keeps a picture's three planes back to back in one buffer, full-size luma then two half-size
 * chroma planes, and finds each by summing the sizes before it.
 */
#include "engine/motion/picture.h"

namespace ovri {

Picture::Picture(int w, int h) : width(w), height(h), bytes(size_for(w, h)) {}

std::size_t Picture::size_for(int w, int h) {
    // Halves round up so odd edges keep their chroma: 5x3 gives 3x2 chroma, 15 + 2 * 6 = 27 bytes.
    const std::size_t cw = static_cast<std::size_t>((w + 1) / 2), ch = static_cast<std::size_t>((h + 1) / 2);
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 2 * cw * ch;
}

int Picture::plane_width(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
int Picture::plane_height(int plane) const { return plane == 0 ? height : (height + 1) / 2; }

std::size_t Picture::plane_offset(int p) const {
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t chroma = static_cast<std::size_t>(plane_width(1)) * static_cast<std::size_t>(plane_height(1));
    // For 5x3: 0, 15, 21; any index but 0 or 1 gives the last plane.
    return p == 0 ? 0 : p == 1 ? luma : luma + chroma;
}

std::uint8_t* Picture::plane(int p) { return bytes.data() + plane_offset(p); }
const std::uint8_t* Picture::plane(int p) const { return bytes.data() + plane_offset(p); }

}  // namespace ovri
