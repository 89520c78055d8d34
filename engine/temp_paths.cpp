/*
 * Finds the system's temporary folder and makes two kinds of place in it: one lasting folder per
 * user, checked anew on each request, and scratch folders that live as long as their ScratchDir.
 */
#include "engine/temp_paths.h"

#include "engine/leftovers.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace ovri {

fs::path system_temp_dir() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> private_temp_dir() {
    fs::path dir = system_temp_dir() / ("ovri-" + std::to_string(getuid()));
    // An existing folder is the usual case after the first call; the checks below decide whether
    // it may be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name fails the folder test.
    if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::optional<fs::path> private_temp_file(const std::string& name) {
    auto dir = private_temp_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

fs::path make_scratch_dir(const std::string& prefix) {
    // g_mkdtemp_full writes the chosen name over the six X in place, so tmpl must be a writable
    // string.
    std::string tmpl = (system_temp_dir() / (prefix + "XXXXXX")).string();
    if (!g_mkdtemp_full(tmpl.data(), 0700)) {
        throw std::runtime_error("Cannot create a temporary folder: " + std::string(g_strerror(errno)));
    }
    return fs::path(tmpl);
}

ScratchDir::ScratchDir(const std::string& prefix) : path_(make_scratch_dir(prefix)) { register_leftover(path_); }

ScratchDir::~ScratchDir() {
    // Removed first, unregistered after: the folder stays listed while it may still exist.
    remove_tree(path_);
    unregister_leftover(path_);
}

void remove_tree(const fs::path& dir) noexcept {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace ovri
