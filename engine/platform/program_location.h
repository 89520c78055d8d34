// The running executable's full path (platform backend: program_location_posix.cpp).
#pragma once

#include <filesystem>

// How program files end on this platform: tools are looked for, and started, by full name.
#ifdef _WIN32
#define OVRI_PROGRAM_SUFFIX ".exe"
#else
#define OVRI_PROGRAM_SUFFIX ""
#endif

#include <vector>

namespace ovri {
std::filesystem::path program_file();

// The folders of the system's search path (PATH), in order; relative entries, which
// would depend on the current folder, are left out.
std::vector<std::filesystem::path> search_path_folders();
}
