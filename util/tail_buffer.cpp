#include "util/tail_buffer.h"

namespace ovri {

TailBuffer::TailBuffer(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}

void TailBuffer::append(const char* data, std::size_t n) {
    std::lock_guard lock(mu_);
    if (n >= limit_) {
        buf_.assign(data + (n - limit_), limit_);
        return;
    }
    buf_.append(data, n);
    // Trimmed in bulk, so each byte is moved at most once more.
    if (buf_.size() > 2 * limit_) buf_.erase(0, buf_.size() - limit_);
}

std::string TailBuffer::text() const {
    std::lock_guard lock(mu_);
    return buf_.size() > limit_ ? buf_.substr(buf_.size() - limit_) : buf_;
}

}  // namespace ovri
