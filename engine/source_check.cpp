#include "engine/source_check.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "engine/output_check.h"
#include "engine/output_file.h"
#include "util/path_text.h"

namespace fs = std::filesystem;

namespace ovri {

std::optional<std::string> folder_write_note(const std::string& folder) {
    // Making an entry is the only answer that holds on every drive and for every kind
    // of permission. A folder of a new name each time: creating one never opens or
    // replaces anything that exists, on every platform.
    std::random_device random;
    const fs::path dir = folder.empty() ? fs::path(".") : path_from_utf8(folder);
    std::error_code ec;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const fs::path probe = dir / (".ovri-write-check-" + std::to_string(random()));
        if (fs::create_directory(probe, ec)) {
            fs::remove(probe, ec);
            return std::nullopt;
        }
        if (ec) break;  // false without an error: the name was taken, try another
    }
    const std::string reason = ec ? ec.message() : "unknown reason";
    return "Cannot save in " + shown_folder(utf8_from_path(dir / "x")) + ": " + reason;
}

std::string path_problem(const std::string& path) {
    std::error_code ec;
    const fs::file_status kind = fs::status(path_from_utf8(path), ec);
    if (kind.type() == fs::file_type::not_found) return "No such file";
    if (ec) return "Cannot be read: " + ec.message();  // a folder on the way that is shut
    if (fs::is_directory(kind)) return "This is a folder, not a video";
    if (!fs::is_regular_file(kind)) return "This is not a regular file";
    return "";
}

std::string source_problem(const MediaInfo& info, const std::string& path) {
    if (info.silent) return file_name_of(path) + " is not answering: nothing could be read from it";
    if (std::string problem = path_problem(path); !problem.empty()) return problem;
    if (!info.readable) return "This file cannot be read as a video";
    if (!info.has_video) return "No video stream in this file";
    if (auto note = folder_write_note(utf8_from_path(path_from_utf8(path).parent_path()))) return *note;
    return "";
}

}  // namespace ovri
