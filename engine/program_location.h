// The running executable's full path (platform backend: program_location_posix.cpp).
#pragma once

#include <filesystem>

namespace ovri {
std::filesystem::path program_file();
}
