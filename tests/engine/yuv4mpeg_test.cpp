// Frames through a pipe as yuv4mpeg: which headers are taken, and frames read back
// whole however the pipe cuts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/platform/process.h"
#include "engine/yuv4mpeg.h"

using namespace ovri;

namespace {

// A child whose standard output is bytes, handed out at most chunk bytes a read.
class BytesChild final : public ChildProcess {
public:
    // The chunk must be above 0, since a chunk of 0 would make the first read look like the end of
    // the stream.
    BytesChild(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    bool read_line(std::string&) override { return false; }
    std::optional<Output> communicate(std::optional<std::chrono::milliseconds>) override { return std::nullopt; }
    std::size_t read_bytes(void* buf, std::size_t n) override {
        // The smallest of what is asked for, the chunk and what is left. With 130 bytes, a chunk
        // of 7 and requests of at least 7, 18 full reads are followed by one of 4 bytes, then by
        // reads of 0, the end of the stream.
        const std::size_t take = std::min({n, chunk_, bytes_.size() - at_});
        std::memcpy(buf, bytes_.data() + at_, take);
        at_ += take;
        return take;
    }
    bool has_exited() override { return true; }
    int wait() override { return 0; }
    std::optional<int> terminating_signal() override { return std::nullopt; }
    std::string stderr_tail() override { return ""; }
    void terminate() override {}
    void kill() override {}

private:
    std::string bytes_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

// Each frame is filled with one letter, 'a' for the first, 'b' for the second, so bytes that slip
// from one frame into the next show up. The width and height must be those named in the header, or
// the frames would not have the size the reader expects.
std::string frames_of(const std::string& header, int width, int height, int count) {
    std::string s = header + "\n";
    for (int i = 0; i < count; ++i) {
        s += "FRAME\n";
        s += std::string(Picture::size_for(width, height), static_cast<char>('a' + i));
    }
    return s;
}

}  // namespace

// The refused rows each spoil one property: chroma layout, bit depth, a missing height, a zero
// rate, a negative or huge width, the leading word. Interlacing (It) is no reason to refuse, and a
// header without an aspect gives "0:0".
TEST(Yuv4mpeg, HeadersOf8Bit420FramesAreTakenAndOthersRefused) {
    struct Case {
        const char* line;
        bool taken;
        int width, height;
        long long num, den;
        const char* aspect;
    } cases[] = {
        {"YUV4MPEG2 W1920 H1080 F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG", true, 1920, 1080, 30000, 1001, "1:1"},
        {"YUV4MPEG2 W720 H576 F25:1 It A64:45 C420mpeg2 XCOLORRANGE=LIMITED", true, 720, 576, 25, 1, "64:45"},
        {"YUV4MPEG2 W321 H241 F30:1", true, 321, 241, 30, 1, "0:0"},  // no C: 4:2:0 by default
        {"YUV4MPEG2 W640 H360 F30:1 C444", false, 0, 0, 0, 0, ""},
        {"YUV4MPEG2 W640 H360 F30:1 C420p10 XYSCSS=420P10", false, 0, 0, 0, 0, ""},
        {"YUV4MPEG2 W640 F30:1", false, 0, 0, 0, 0, ""},
        {"YUV4MPEG2 W640 H360 F0:1", false, 0, 0, 0, 0, ""},
        {"YUV4MPEG2 W-4 H360 F30:1", false, 0, 0, 0, 0, ""},
        {"YUV4MPEG2 W99999 H360 F30:1", false, 0, 0, 0, 0, ""},
        {"RIFF W640 H360 F30:1", false, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const auto h = parse_yuv4mpeg_header(c.line);
        ASSERT_EQ(h.has_value(), c.taken) << c.line;
        // A refused header has no fields to compare, so the zeros in its row are placeholders.
        if (!h) continue;
        EXPECT_EQ(h->width, c.width) << c.line;
        EXPECT_EQ(h->height, c.height) << c.line;
        EXPECT_EQ(h->rate_num, c.num) << c.line;
        EXPECT_EQ(h->rate_den, c.den) << c.line;
        EXPECT_EQ(h->aspect, c.aspect) << c.line;
    }
}

TEST(Yuv4mpeg, AWrittenHeaderReadsBackAsProgressive) {
    Yuv4mpegHeader h{1281, 721, 120, 1, "4:3"};
    const std::string line = yuv4mpeg_header_line(h);
    // Asserted rather than expected, because the last character is cut off below before parsing:
    // the parser takes the line without its newline.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_NE(line.find(" Ip "), std::string::npos);
    const auto back = parse_yuv4mpeg_header(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1281);
    EXPECT_EQ(back->height, 721);
    EXPECT_EQ(back->rate_num, 120);
    EXPECT_EQ(back->aspect, "4:3");
}

TEST(Yuv4mpeg, FramesReadBackWholeHoweverThePipeCutsThem) {
    // Odd sizes give chroma planes of rounded-up size; chunks cut headers and frames anywhere.
    for (std::size_t chunk : {1u, 7u, 4096u, 1u << 20}) {
        BytesChild child(frames_of("YUV4MPEG2 W5 H3 F30:1 C420jpeg", 5, 3, 3), chunk);
        Yuv4mpegReader reader(child);
        ASSERT_TRUE(reader.read_header()) << chunk;
        Picture p;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(reader.read_frame(p)) << chunk;
            EXPECT_EQ(p.width, 5);
            // 15 luma bytes and two chroma planes of 3x2, as 5x3 halves to 3x2 when rounded up: 27
            // in all.
            EXPECT_EQ(p.bytes.size(), 5u * 3 + 2 * 3 * 2);
            EXPECT_TRUE(std::all_of(p.bytes.begin(), p.bytes.end(), [&](auto b) { return b == 'a' + i; })) << chunk;
        }
        // An end exactly between two frames is the normal end, reported as false and not as an
        // exception.
        EXPECT_FALSE(reader.read_frame(p)) << chunk;
    }
}

TEST(Yuv4mpeg, ATruncatedOrForeignStreamIsAnErrorAndAnEmptyOneIsNot) {
    {
        BytesChild child("", 10);
        Yuv4mpegReader reader(child);
        EXPECT_FALSE(reader.read_header());
    }
    {
        std::string cut = frames_of("YUV4MPEG2 W4 H4 F30:1", 4, 4, 2);
        // The second 4x4 frame keeps its FRAME line but only 21 of its 24 bytes, so the stream
        // ends inside a picture.
        cut.resize(cut.size() - 3);
        BytesChild child(cut, 64);
        Yuv4mpegReader reader(child);
        ASSERT_TRUE(reader.read_header());
        Picture p;
        EXPECT_TRUE(reader.read_frame(p));
        EXPECT_THROW(reader.read_frame(p), std::runtime_error);
    }
    {
        // This line does end properly, so it is its content that must be refused.
        BytesChild child("GIF89a this is no video\n", 64);
        Yuv4mpegReader reader(child);
        EXPECT_THROW(reader.read_header(), std::runtime_error);
    }
    {
        BytesChild child(std::string(10000, 'x'), 64);  // no line end anywhere
        Yuv4mpegReader reader(child);
        EXPECT_THROW(reader.read_header(), std::runtime_error);
    }
}
