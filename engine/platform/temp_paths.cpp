/*
 * Builds the program's own paths on top of user_folder and private_temp_dir, passing on nullopt
 * when either has none. Of the three per-user program folders, only the state folder is created
 * here. ScratchDir hands the leftovers register to make_scratch_dir as its two hooks, and its
 * destructor gives the same path to remove_leftover.
 */
#include "engine/platform/temp_paths.h"

#include "engine/leftovers.h"

#include <system_error>

namespace fs = std::filesystem;

namespace ovri {

std::optional<fs::path> program_state_dir() {
    const auto base = user_folder(UserFolder::state);
    if (!base) return std::nullopt;
    const fs::path dir = *base / OVRI_APP_NAME;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The result of create_directories is not consulted: what counts is that a folder is there
    // now, while a plain file of that name gives nullopt.
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::optional<fs::path> program_data_dir() {
    const auto base = user_folder(UserFolder::data);
    if (!base) return std::nullopt;
    return *base / OVRI_APP_NAME;
}

std::optional<fs::path> program_config_dir() {
    const auto base = user_folder(UserFolder::config);
    if (!base) return std::nullopt;
    return *base / OVRI_APP_NAME;
}

std::optional<fs::path> private_temp_file(const std::string& name) {
    auto dir = private_temp_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

// Written down before it is made, so that a copy killed meanwhile leaves it to the next start.
ScratchDir::ScratchDir(const std::string& prefix)
    : path_(make_scratch_dir(prefix, register_leftover, unregister_leftover)) {}

ScratchDir::~ScratchDir() { remove_leftover(path_); }

void remove_tree(const fs::path& dir) noexcept {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace ovri
