// The running executable's full path (platform backend: program_location_posix.cpp).
#pragma once

#include <filesystem>

// How program files end on this platform: tools are looked for, and started, by full name.
#ifdef _WIN32
#define OVRI_PROGRAM_SUFFIX ".exe"
#else
#define OVRI_PROGRAM_SUFFIX ""
#endif

namespace ovri {
std::filesystem::path program_file();
}
