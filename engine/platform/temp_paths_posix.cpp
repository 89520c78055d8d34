// Temp folders on POSIX systems: the private folder is checked by owner and mode, as
// the system temp folder is shared by every user.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/platform/temp_paths.h"

namespace fs = std::filesystem;

namespace ovri {

fs::path system_temp_dir() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> private_temp_dir() {
    fs::path dir = system_temp_dir() / ("ovri-" + std::to_string(getuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

fs::path make_scratch_dir(const std::string& prefix) {
    std::string tmpl = (system_temp_dir() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {  // mkdtemp makes it 0700
        throw std::runtime_error("Cannot create a temporary folder: " + std::string(std::strerror(errno)));
    }
    return fs::path(tmpl);
}

}  // namespace ovri
