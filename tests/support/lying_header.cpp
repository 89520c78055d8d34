/*
 * Overwrites the duration fields inside a media file's header and leaves its streams as they are.
 * claim_length reads the whole file, picks the container by extension, finds the field by
 * searching for its marker bytes, and writes the new value in that format's byte order. The size
 * never changes, so other offsets in the file stay valid.
 */
#include "tests/support/lying_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

// Most significant byte first: the value 0x0102 with size 4 becomes 00 00 01 02.
void put_big_endian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)) & 0xff);
}

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

std::uint32_t big_endian_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // Without the unsigned cast, a byte of 0x80 or more could turn negative and set all the higher
    // bits.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

void claim_length(const std::filesystem::path& file, double seconds, double fps) {
    std::string bytes = read_text(file);
    const std::string ext = file.extension().string();
    if (ext == ".mkv") {
        // Duration (0x4489), 8 bytes: a big-endian float in milliseconds.
        const auto at = bytes.find(std::string("\x44\x89\x88", 3));
        ASSERT_NE(at, std::string::npos) << "no duration element";
        const double ms = seconds * 1000;
        std::uint64_t raw = 0;
        // Copies the double's bit pattern, not its rounded value; the three bytes skipped below
        // are the element's id and size.
        std::memcpy(&raw, &ms, 8);
        put_big_endian(bytes, at + 3, raw, 8);
    } else if (ext == ".avi") {
        // 10 seconds at 30 fps gives 300 frames.
        const auto frames = static_cast<std::uint32_t>(std::llround(seconds * fps));
        // dwTotalFrames is the main header's fifth field; dwLength the stream header's ninth.
        const auto main_header = bytes.find("avih");
        const auto stream_header = bytes.find("strh");
        ASSERT_NE(main_header, std::string::npos) << "no main header";
        ASSERT_NE(stream_header, std::string::npos) << "no stream header";
        // The 8 skips the chunk's tag and size, the 16 four fields of 4 bytes; the stream header's
        // 32 skips eight.
        put_little_endian(bytes, main_header + 8 + 16, frames);
        put_little_endian(bytes, stream_header + 8 + 32, frames);
    } else if (ext == ".mp4") {
        // Version 0 movie header: version and flags, two times, time scale, duration.
        const auto at = bytes.find("mvhd");
        ASSERT_NE(at, std::string::npos) << "no movie header";
        ASSERT_EQ(bytes[at + 4], 0) << "a version 1 movie header";
        const std::uint32_t scale = big_endian_at(bytes, at + 16);
        // Duration counts in units of the time scale: 10 seconds at a scale of 1000 is stored as
        // 10000.
        put_big_endian(bytes, at + 20, static_cast<std::uint64_t>(std::llround(seconds * scale)), 4);
    } else {
        FAIL() << "no header to rewrite in " << file;
    }
    // A failed assertion returns before this, leaving the file untouched.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace ovri::test
