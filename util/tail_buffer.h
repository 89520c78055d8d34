// The newest bytes of a stream, up to a limit: what a child's error output leaves
// behind when only its end is kept. Safe to fill on one thread and read on another.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace ovri {

class TailBuffer {
public:
    explicit TailBuffer(std::size_t limit);  // a limit of 0 keeps one byte

    void append(const char* data, std::size_t n);
    // The last limit bytes appended (the first may be part of a cut character).
    std::string text() const;

private:
    std::size_t limit_;
    mutable std::mutex mu_;
    std::string buf_;
};

}  // namespace ovri
