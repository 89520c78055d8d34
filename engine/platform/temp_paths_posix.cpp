// Temp folders on POSIX systems: the private folder is checked by owner and mode, as
// the system temp folder is shared by every user.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "engine/platform/temp_paths.h"

namespace fs = std::filesystem;

namespace ovri {

fs::path system_temp_dir() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    // An error here means the folder found is missing or not a folder; /tmp then stands in,
    // unchecked.
    return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> private_temp_dir() {
    fs::path dir = system_temp_dir() / ("ovri-" + std::to_string(getuid()));
    // EEXIST passes because the folder stays from one run to the next; the checks below decide
    // whether it can be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    // lstat does not follow a link, so a link under this name fails S_ISDIR even when it points to
    // a folder of ours.
    if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
    // Any group or other bit is taken away: 0755 & 0077 is 0055, so chmod runs, while 0700 gives 0
    // and skips it.
    if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::optional<fs::path> user_folder(UserFolder kind) {
    const char* variable = kind == UserFolder::state ? "XDG_STATE_HOME"
                           : kind == UserFolder::data ? "XDG_DATA_HOME"
                                                      : "XDG_CONFIG_HOME";
    // A relative value is to be ignored, as the XDG base directory rules say.
    const char* set = std::getenv(variable);
    // An unset or empty variable also falls through to HOME.
    if (set && set[0] == '/') return fs::path(set);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    switch (kind) {
        case UserFolder::state: return fs::path(home) / ".local" / "state";
        case UserFolder::data: return fs::path(home) / ".local" / "share";
        case UserFolder::config: break;
    }
    return fs::path(home) / ".config";
}

fs::path make_scratch_dir(const std::string& prefix, const ScratchNameHook& before_create,
                          const ScratchNameHook& after_failure) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    int err = EEXIST;
    // Only a name clash is tried again, at most 100 times; any other error, such as EACCES, ends
    // the loop after one attempt.
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        std::string tag;
        // sizeof counts the closing NUL, so 63 - 1 = 62 keeps the index within 0 to 61.
        for (int i = 0; i < 8; ++i) tag += alphabet[random() % (sizeof alphabet - 1)];
        const fs::path dir = system_temp_dir() / (prefix + tag);
        if (before_create) before_create(dir);
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        // Saved before the hook runs, since calls made in it may overwrite errno, which both the
        // loop condition and the final message depend on.
        err = errno;
        if (after_failure) after_failure(dir);
    }
    throw std::runtime_error("Cannot create a temporary folder: " + std::string(std::strerror(err)));
}

}  // namespace ovri
