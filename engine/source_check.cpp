#include "engine/source_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/output_check.h"

namespace fs = std::filesystem;

namespace ovri {

std::optional<std::string> folder_write_note(const std::string& folder) {
    // Creating a file is the only answer that holds on every drive and for every kind
    // of permission; the name is new each time, and "x" never opens an existing file.
    std::random_device random;
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    int error = EEXIST;
    for (int attempt = 0; attempt < 4 && error == EEXIST; ++attempt) {
        const fs::path probe = dir / (".ovri-write-check-" + std::to_string(random()));
        errno = 0;
        if (std::FILE* f = std::fopen(probe.string().c_str(), "wx")) {
            std::fclose(f);
            std::error_code ec;
            fs::remove(probe, ec);
            return std::nullopt;
        }
        error = errno;
    }
    const std::string reason = error ? std::generic_category().message(error) : "unknown reason";
    return "Cannot save in " + shown_folder((dir / "x").string()) + ": " + reason;
}

std::string source_problem(const MediaInfo& info, const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return "The file is no longer there";
    if (!info.readable) return "This file cannot be read as a video";
    if (!info.has_video) return "No video stream in this file";
    if (auto note = folder_write_note(fs::path(path).parent_path().string())) return *note;
    return "";
}

}  // namespace ovri
