// Where the program writes besides its outputs: the system temp folder, a private
// per-user folder inside it for fixed-name files, and unique scratch folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovri {

// The system temp folder (TMPDIR, else /tmp; GetTempPath on Windows), read afresh each time.
std::filesystem::path system_temp_dir();

// A folder only this user can write to, for files with fixed names ("ovri_app.log",
// "ovri_ff_stderr.txt", "ovri_encode_error.log"). On a shared temp folder a fixed name
// could be pre-planted as a link by another user, so the folder is created 0700 and
// refused when it is a link, not a folder, or not owned by us. nullopt when refused
// or not creatable.
std::optional<std::filesystem::path> private_temp_dir();

// Full path of a fixed-name file in the private folder; nullopt when there is none.
std::optional<std::filesystem::path> private_temp_file(const std::string& name);

// The user's base folders, by what goes in them; nullopt when no home is known.
enum class UserFolder {
    state,  // "$XDG_STATE_HOME" (else ~/.local/state); %LOCALAPPDATA% on Windows
    data,   // "$XDG_DATA_HOME" (else ~/.local/share); %LOCALAPPDATA% on Windows
    config, // "$XDG_CONFIG_HOME" (else ~/.config); %APPDATA% on Windows
};
std::optional<std::filesystem::path> user_folder(UserFolder kind);

// The program's own folder for what it keeps between runs, made when missing:
// "<state>/ovripro-converter". nullopt when it cannot be made.
std::optional<std::filesystem::path> program_state_dir();

// The program's folder for what the user adds to it (the AI tool goes in its "rife"
// folder): "<data>/ovripro-converter", not made here.
std::optional<std::filesystem::path> program_data_dir();

// The program's folder for its settings: "<config>/ovripro-converter", not made here.
std::optional<std::filesystem::path> program_config_dir();

// A new, unique, private (0700) folder in the system temp folder whose name begins
// with prefix. before_create, when given, hears each name before a folder of that
// name is tried (so it can be written down first), and after_failure each name that
// was not made after all. Throws std::runtime_error when it cannot be made.
using ScratchNameHook = std::function<void(const std::filesystem::path&)>;
std::filesystem::path make_scratch_dir(const std::string& prefix, const ScratchNameHook& before_create = {},
                                       const ScratchNameHook& after_failure = {});

// Removes a folder with its contents; errors are ignored.
void remove_tree(const std::filesystem::path& dir) noexcept;

// Removes a scratch folder when the owning scope ends, whichever way it ends.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace ovri
