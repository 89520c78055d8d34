#include "engine/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>

#include "engine/leftovers.h"
#include "util/path_text.h"
#include "util/replace_file.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

std::size_t name_start(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}

#ifdef _WIN32
constexpr bool LEADING_DOT_HIDES = false;  // Windows hides a file by an attribute, not by its name
#else
constexpr bool LEADING_DOT_HIDES = true;
#endif

// The name given to an output whose source's stem is nothing but dots.
constexpr const char* NAMELESS_STEM = "video";

// The output's stem as the user can see it: where a leading dot hides a file, a source
// such as ".mp4" or ".holiday.mkv" (a hidden file itself, or one named by mistake)
// would give an output the file manager does not show, so the dots go ("mp4",
// "holiday"), and a stem of dots alone becomes "video".
std::string visible_stem(const std::string& stem) {
    if (!LEADING_DOT_HIDES || stem.empty() || stem.front() != '.') return stem;
    const auto first = stem.find_first_not_of('.');
    return first == std::string::npos ? NAMELESS_STEM : stem.substr(first);
}

// What the temporary name adds to its stem: ".", ".", 8 hex digits, ".part.mp4".
constexpr std::size_t TEMP_NAME_EXTRA = 1 + 1 + 8 + 9;

// UTF-16 units of a UTF-8 text (a 4-byte character takes two): the measure of file
// systems that count names in UTF-16 (NTFS, FAT, exFAT), where bytes do not matter.
std::size_t utf16_units(std::string_view s) {
    std::size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// The length of the longest head of stem, cut between characters, within both budgets.
std::size_t head_within(const std::string& stem, std::size_t max_bytes, std::size_t max_units) {
    std::size_t bytes = 0, units = 0;
    while (bytes < stem.size()) {
        std::size_t next = bytes + 1;
        while (next < stem.size() && (static_cast<unsigned char>(stem[next]) & 0xC0) == 0x80) ++next;
        const std::size_t char_units = static_cast<unsigned char>(stem[bytes]) >= 0xF0 ? 2 : 1;
        if (next > max_bytes || units + char_units > max_units) break;
        bytes = next;
        units += char_units;
    }
    return bytes;
}

// A name that cannot even be looked up (a folder that is gone, a name too long for this
// file system) counts as free: ffmpeg then reports the reason when it tries to write.
bool name_taken(const std::string& path) {
    std::error_code ec;
    return fs::exists(path_from_utf8(path), ec) && !ec;
}

}  // namespace

std::string file_name_of(const std::string& path) { return path.substr(name_start(path)); }

std::string output_path_for(const std::string& src, const std::string& fps, const std::string& folder) {
    if (!folder.empty()) {
        const std::string beside = output_path_for(src, fps);
        return utf8_from_path(path_from_utf8(folder) / path_from_utf8(file_name_of(beside)));
    }
    const std::size_t start = name_start(src);
    std::string base = src;
    auto dot = src.rfind('.');
    if (dot != std::string::npos && dot >= start) {
        // A name made only of dots before its last dot (".hidden") has no extension.
        const std::string before = src.substr(start, dot - start);
        if (before.find_first_not_of('.') != std::string::npos) base = src.substr(0, dot);
    }
    base = base.substr(0, start) + visible_stem(base.substr(start));
    const std::string suffix = "_ovri_" + fps + "fps.mp4";
    // A name longer than file systems take (255 bytes) loses the end of its stem, cut
    // between characters; the suffix stays whole.
    const std::size_t stem_start = name_start(base);
    const std::size_t stem_bytes = base.size() - stem_start;
    if (stem_bytes + suffix.size() > MAX_NAME_BYTES && suffix.size() < MAX_NAME_BYTES) {
        const std::string stem = base.substr(stem_start);
        const std::size_t budget = MAX_NAME_BYTES - suffix.size();
        base = base.substr(0, stem_start) + stem.substr(0, head_within(stem, budget, budget));
    }
    return base + suffix;
}

std::optional<std::string> output_name_problem(const std::string& out) {
    std::error_code ec;
    const auto status = fs::symlink_status(path_from_utf8(out), ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    const std::string name = file_name_of(out);
    if (fs::is_directory(status)) return "A folder named " + name + " is in the way: the video cannot take its name";
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
        return name + " is not a plain file and cannot be replaced";
    }
    return std::nullopt;
}

std::optional<std::string> output_folder_problem(const std::string& folder) {
    const fs::path dir = path_from_utf8(folder);
    std::error_code ec;
    const auto status = fs::status(dir, ec);
    if (!fs::exists(status)) return "The folder " + folder + " is not there any more";
    if (!fs::is_directory(status)) return folder + " is not a folder";
    // Only making a file tells for sure (a read-only disk, permissions, access lists).
    std::string tag(8, '0');
    std::snprintf(tag.data(), tag.size() + 1, "%08x", static_cast<unsigned>(std::random_device{}()));
    const fs::path probe = dir / (".ovri-write-check-" + tag);
#ifdef _WIN32
    const int fd = _wopen(probe.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        const int err = errno;
        return "The folder " + folder + " does not take new files: " + std::error_code(err, std::generic_category()).message();
    }
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    fs::remove(probe, ec);
    return std::nullopt;
}

PendingOutput::PendingOutput(std::string out) : out_(std::move(out)) {
    const std::size_t start = name_start(out_);
    const std::string folder = out_.substr(0, start);
    const std::string name = out_.substr(start);
    std::string stem = name;
    if (stem.size() > 4 && stem.ends_with(".mp4")) stem.resize(stem.size() - 4);
    // The temporary name is never longer than the output's own name (in bytes and in
    // UTF-16 units), so it fits wherever that fits; names up to SHORT_NAME fit anywhere.
    // The stem is cut between characters; the tag alone keeps the name unique.
    const std::size_t max_bytes = std::max(name.size(), SHORT_NAME);
    const std::size_t max_units = std::max(utf16_units(name), SHORT_NAME);
    stem.resize(head_within(stem, max_bytes - TEMP_NAME_EXTRA, max_units - TEMP_NAME_EXTRA));
    // Hidden, unique, and still ".mp4" so that ffmpeg picks the MP4 muxer.
    do {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(std::random_device{}()));
        temp_ = folder + "." + stem + "." + tag + ".part.mp4";
    } while (name_taken(temp_));
    register_leftover(path_from_utf8(temp_));
}

PendingOutput::~PendingOutput() {
    if (!committed_) discard();
}

void PendingOutput::commit() {
    std::error_code ec;
    replace_file(path_from_utf8(temp_), path_from_utf8(out_), ec);
    if (ec) throw std::runtime_error("Cannot save " + file_name_of(out_) + ": " + ec.message());
    committed_ = true;
    unregister_leftover(path_from_utf8(temp_));
}

void PendingOutput::discard() noexcept {
    // A removal that fails (a folder made read-only meanwhile) stays written down and
    // is tried again at the job's end and at the next start.
    remove_leftover(path_from_utf8(temp_));
}

}  // namespace ovri
