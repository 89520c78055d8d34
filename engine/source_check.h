// What stops a chosen file from being converted, said when it is chosen instead of
// after Start: a file ffprobe cannot read, one without video, a folder that takes no
// new file (the output goes next to the source).
#pragma once

#include <optional>
#include <string>

#include "engine/media_info.h"

namespace ovri {

// "Cannot save in <folder>: <reason>" when no new file can be made in folder (tried
// for real: permissions, a read-only drive and a full directory all show only then);
// nullopt when one can.
std::optional<std::string> folder_write_note(const std::string& folder);

// Why path is not a file that can be read: "No such file", "This is a folder, not a
// video", "Cannot be read: <reason>" or "This is not a regular file"; "" for a file.
std::string path_problem(const std::string& path);

// The first problem with source path, whose probe is info: "<name> is not answering:
// nothing could be read from it", the path's problem, "This file cannot be read as a video", "No video stream in this file", or
// the folder's note. "" when there is none.
std::string source_problem(const MediaInfo& info, const std::string& path);

}  // namespace ovri
