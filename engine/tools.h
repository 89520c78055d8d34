// Where the program's external pieces are: the resource roots and the lookups of the
// tools and the page inside them (never through the system's search path).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovri {

// Tool file names on this platform.
extern const char* const FFMPEG_NAME;   // "ffmpeg" ("ffmpeg.exe" on Windows)
extern const char* const FFPROBE_NAME;  // "ffprobe" ("ffprobe.exe" on Windows)
extern const char* const RIFE_NAME;     // "rife-ncnn-vulkan"
extern const char* const RIFE_MODEL;    // "rife-v4.6"

// The resource roots for an executable at exe: the installed build's resource folder
// (exe's folder is ".../bin" and "../share/ovripro-converter" exists), then exe's folder.
std::vector<std::filesystem::path> resource_roots_for(const std::filesystem::path& exe);

// The running program's resource roots (or the override below).
std::vector<std::filesystem::path> resource_roots();

// Tests point the lookups at a tree of their own for the guard's lifetime.
class ResourceRootsOverride {
public:
    explicit ResourceRootsOverride(std::vector<std::filesystem::path> roots);
    ~ResourceRootsOverride();
    ResourceRootsOverride(const ResourceRootsOverride&) = delete;
    ResourceRootsOverride& operator=(const ResourceRootsOverride&) = delete;
};

// The folders that may hold the AI interpolation tool, in search order: each resource
// root's "rife" folder and the root itself, the user's own folder for it, then the
// system's search path.
std::vector<std::filesystem::path> ai_tool_folders();
// The user's own folder for the tool ("<data>/ovripro-converter/rife"), where the
// page tells the user to put it; nullopt when no home is known.
std::optional<std::filesystem::path> ai_tool_user_folder();

std::string media_tool_path(const std::string& tool_name);  // full path; the fallback when absent
std::string web_page_path();     // the page's full path; never empty
bool ai_tool_present();          // the tool and its model folder side by side
std::optional<std::string> find_rife_tool();  // the tool alone; nullopt when absent

// Where the media tools are; a value handed to whatever runs them.
struct ToolPaths {
    std::string ffmpeg;
    std::string ffprobe;
};
// Both tools looked up in the resource roots (their fallback paths when absent).
ToolPaths resolve_tool_paths();

// "ffmpeg is missing. Looked in: <root>/ffmpeg/bin, ..." when either tool is not a
// file; "" when both are there.
std::string missing_tools_note(const ToolPaths& tools);

}  // namespace ovri
