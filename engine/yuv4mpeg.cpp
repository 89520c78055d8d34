/*
 * Reads and writes raw video as a YUV4MPEG2 stream: one text header line, then for each picture a
 * FRAME line followed by its bytes. The reader keeps one buffer in which begin_ to end_ marks the
 * bytes not yet used; read_line takes text from it, and read_exact drains it before reading on
 * from the source. read_header has to come before read_frame, because the header gives the size of
 * each picture. A source that ends between frames is a normal end, one that ends inside a frame
 * throws.
 */
#include "engine/yuv4mpeg.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/platform/process.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

constexpr std::string_view MAGIC = "YUV4MPEG2";
constexpr std::string_view FRAME = "FRAME";
constexpr std::size_t LONGEST_LINE = 4096;
// Larger pictures than this are no video the program can convert.
constexpr int LARGEST_SIDE = 16384;

// "30000:1001" gives the pair 30000 and 1001. Signs and zeros pass here, so callers check the
// range themselves.
std::optional<std::pair<long long, long long>> ratio_of(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto a = parse_whole(text.substr(0, colon));
    auto b = parse_whole(text.substr(colon + 1));
    if (!a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

}  // namespace

std::optional<Yuv4mpegHeader> parse_yuv4mpeg_header(std::string_view line) {
    if (line.substr(0, MAGIC.size()) != MAGIC) return std::nullopt;
    Yuv4mpegHeader h;
    std::string colour = "420jpeg";  // the format's default
    std::size_t at = MAGIC.size();
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        // find gives npos for the last field, and min turns that into the line's end.
        const std::size_t stop = std::min(line.find(' ', at), line.size());
        const std::string_view field = line.substr(at, stop - at);
        // A field has at least one character, as spaces were skipped above, so substr(1) cannot
        // throw; a lone letter gives an empty value.
        const std::string_view value = field.substr(1);
        switch (field[0]) {
            case 'W':
            case 'H': {
                auto n = parse_whole(value);
                if (!n || *n <= 0 || *n > LARGEST_SIDE) return std::nullopt;
                (field[0] == 'W' ? h.width : h.height) = static_cast<int>(*n);
                break;
            }
            case 'F': {
                auto r = ratio_of(value);
                if (!r || r->first <= 0 || r->second <= 0) return std::nullopt;
                h.rate_num = r->first;
                h.rate_den = r->second;
                break;
            }
            case 'A':
                // A malformed aspect is ignored and the default kept, unlike a bad size or rate,
                // which refuses the header.
                if (ratio_of(value)) h.aspect = std::string(value);
                break;
            case 'C': colour = std::string(value); break;
            default: break;  // interlacing, colour range and comments: frames are written progressive
        }
        at = stop;
    }
    // The 4:2:0 variants differ only in where chroma samples sit, not in their layout.
    const bool planar_420 = colour == "420" || colour == "420jpeg" || colour == "420mpeg2" || colour == "420paldv";
    // A size or rate still at 0 was never given.
    if (!planar_420 || h.width == 0 || h.height == 0 || h.rate_num == 0) return std::nullopt;
    return h;
}

// The colour field is always C420jpeg, whichever 4:2:0 variant was read. A 640x480 picture at 25:1
// with aspect 1:1 gives "YUV4MPEG2 W640 H480 F25:1 Ip A1:1 C420jpeg".
std::string yuv4mpeg_header_line(const Yuv4mpegHeader& h) {
    return std::string(MAGIC) + " W" + std::to_string(h.width) + " H" + std::to_string(h.height) + " F" +
           std::to_string(h.rate_num) + ":" + std::to_string(h.rate_den) + " Ip A" + h.aspect + " C420jpeg\n";
}

bool Yuv4mpegReader::fill() {
    // With nothing left unread, both marks go back to the start and the whole buffer is free
    // without a move.
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) {
        // The ranges may overlap, hence memmove. In a buffer of 8 with begin_ 5 and end_ 8, the 3
        // unread bytes move to the front and 5 become free.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t n = source_.read_bytes(buffer_.data() + end_, buffer_.size() - end_);
    end_ += n;
    return n > 0;
}

std::optional<std::string> Yuv4mpegReader::read_line(std::size_t max) {
    std::size_t scanned = begin_;
    for (;;) {
        const auto* found = static_cast<const char*>(std::memchr(buffer_.data() + scanned, '\n', end_ - scanned));
        if (found) {
            std::string line(buffer_.data() + begin_, static_cast<std::size_t>(found - (buffer_.data() + begin_)));
            begin_ = static_cast<std::size_t>(found - buffer_.data()) + 1;
            return line;
        }
        // Stops a search through data that holds no line end. The buffer has to be larger than
        // max, or it could fill up before this limit is reached.
        if (end_ - begin_ > max) throw std::runtime_error("The decoded frames are not in the expected form");
        // Kept relative to begin_, because fill() may move the bytes; begin_ is added back
        // afterwards, so only new bytes are searched.
        scanned = end_ - begin_;
        if (!fill()) {
            // Bytes without a line end are a line cut short; only an empty buffer is a proper end.
            if (begin_ != end_) throw std::runtime_error("The decoded frames end in the middle of a frame");
            return std::nullopt;
        }
        scanned += begin_;
    }
}

bool Yuv4mpegReader::read_exact(std::uint8_t* to, std::size_t n) {
    const std::size_t buffered = std::min(n, end_ - begin_);
    std::memcpy(to, buffer_.data() + begin_, buffered);
    begin_ += buffered;
    // The rest goes straight into the picture, without a copy through the buffer.
    for (std::size_t got = buffered; got < n;) {
        const std::size_t r = source_.read_bytes(to + got, n - got);
        // The source ended early, and the picture is already partly overwritten.
        if (r == 0) return false;
        got += r;
    }
    return true;
}

std::optional<Yuv4mpegHeader> Yuv4mpegReader::read_header() {
    auto line = read_line(LONGEST_LINE);
    if (!line) return std::nullopt;
    auto header = parse_yuv4mpeg_header(*line);
    if (!header) throw std::runtime_error("The decoded frames are not in the expected form");
    header_ = *header;
    return header;
}

bool Yuv4mpegReader::read_frame(Picture& picture) {
    auto line = read_line(LONGEST_LINE);
    if (!line) return false;
    // Only the start is compared, since parameters may follow the word on the same line.
    if (line->substr(0, FRAME.size()) != FRAME) throw std::runtime_error("The decoded frames are not in the expected form");
    // A picture of the right size is reused, so a caller passing the same one avoids a new
    // allocation per frame.
    if (picture.width != header_.width || picture.height != header_.height) picture = Picture(header_.width, header_.height);
    if (!read_exact(picture.bytes.data(), picture.bytes.size()))
        throw std::runtime_error("The decoded frames end in the middle of a frame");
    return true;
}

// The pixels are not sent when the marker fails. The header line must have gone out before the
// first frame.
bool write_yuv4mpeg_frame(ChildProcess& sink, const Picture& picture) {
    return sink.write_all("FRAME\n", 6) && sink.write_all(picture.bytes.data(), picture.bytes.size());
}

}  // namespace ovri
