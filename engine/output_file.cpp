#include "engine/output_file.h"

#include <glib.h>

#include <filesystem>
#include <stdexcept>

#include "engine/leftovers.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

std::size_t name_start(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? 0 : sep + 1;
}

}  // namespace

std::string file_name_of(const std::string& path) { return path.substr(name_start(path)); }

std::string output_path_for(const std::string& src, const std::string& fps) {
    const std::size_t start = name_start(src);
    std::string base = src;
    auto dot = src.rfind('.');
    if (dot != std::string::npos && dot >= start) {
        // A name made only of dots before its last dot (".hidden") has no extension.
        const std::string before = src.substr(start, dot - start);
        if (before.find_first_not_of('.') != std::string::npos) base = src.substr(0, dot);
    }
    return base + "_ovri_" + fps + "fps.mp4";
}

PendingOutput::PendingOutput(std::string out) : out_(std::move(out)) {
    const std::size_t start = name_start(out_);
    const std::string folder = out_.substr(0, start);
    std::string stem = out_.substr(start);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".mp4") == 0) stem.resize(stem.size() - 4);
    // Hidden, unique, and still ".mp4" so that ffmpeg picks the MP4 muxer.
    do {
        char tag[16];
        g_snprintf(tag, sizeof tag, "%08x", g_random_int());
        temp_ = folder + "." + stem + "." + tag + ".part.mp4";
    } while (fs::exists(temp_));
    register_leftover(temp_);
}

PendingOutput::~PendingOutput() {
    if (!committed_) discard();
    unregister_leftover(temp_);
}

void PendingOutput::commit() {
    std::error_code ec;
    fs::rename(temp_, out_, ec);
    if (ec) throw std::runtime_error("Cannot save " + file_name_of(out_) + ": " + ec.message());
    committed_ = true;
    unregister_leftover(temp_);
}

void PendingOutput::discard() noexcept {
    std::error_code ec;
    fs::remove(temp_, ec);
}

}  // namespace ovri
