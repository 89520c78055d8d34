#include "util/bounded_log.h"

#include <fstream>
#include <string_view>
#include <system_error>

#include "util/replace_file.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

// Where the kept part of window begins: just after the first record end that leaves
// at most limit bytes behind it. When even the newest record is larger, from the first
// line start within the last limit bytes, unless that would drop more than half of
// them (one huge line): then from the first whole character.
std::size_t keep_from(const std::string& window, std::uintmax_t limit) {
    const std::string_view end(RECORD_END);
    const std::size_t earliest = window.size() > limit ? window.size() - static_cast<std::size_t>(limit) : 0;
    const std::size_t search = earliest >= end.size() ? earliest - end.size() : 0;
    for (std::size_t at = window.find(end, search); at != std::string::npos; at = window.find(end, at + 1)) {
        const std::size_t cut = at + end.size();
        if (cut < earliest) continue;
        if (cut < window.size()) return cut;
        break;  // only the newest record's own end: it alone is too large
    }
    const std::size_t line = window.find('\n', earliest);
    if (line != std::string::npos && line + 1 - earliest <= limit / 2) return line + 1;
    std::size_t at = earliest;
    for (int i = 0; i < 3 && at < window.size() && (static_cast<unsigned char>(window[at]) & 0xC0) == 0x80; ++i) ++at;
    return at;
}

}  // namespace

bool append_bounded_record(const fs::path& path, const std::string& record, std::uintmax_t limit) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (!out) return false;
        out << record;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    if (size <= limit) return true;

    // The window reaches a record end's length further back, so that a record beginning
    // exactly at the limit is recognised as whole.
    const std::uintmax_t reach = limit + std::char_traits<char>::length(RECORD_END);
    const std::uintmax_t from = size > reach ? size - reach : 0;
    std::string window(static_cast<std::size_t>(size - from), '\0');
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.seekg(static_cast<std::streamoff>(from))) return false;
        in.read(window.data(), static_cast<std::streamsize>(window.size()));
        window.resize(static_cast<std::size_t>(in.gcount()));
    }
    const std::size_t start = keep_from(window, limit);

    // Written beside the log and renamed over it, so a failure leaves the old log whole.
    fs::path fresh = path;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(window.data() + start, static_cast<std::streamsize>(window.size() - start));
        if (!out.flush()) {
            out.close();
            fs::remove(fresh, ec);
            return false;
        }
    }
    replace_file(fresh, path, ec);
    if (ec) {
        fs::remove(fresh, ec);
        return false;
    }
    return true;
}

}  // namespace ovri
