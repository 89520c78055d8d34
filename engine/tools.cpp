/*
 * Finds the programs and resources the engine needs by trying fixed places under an ordered list
 * of root folders, where the first match wins. The roots come from the running program's location
 * unless an override is set, and they are worked out again on each call, so a tool added meanwhile
 * is found. Lookups for ffmpeg, ffprobe and the page return a path even when nothing matched;
 * missing_tools_note then tests the tool paths on disk and words the message.
 */
#include "engine/tools.h"

#include <mutex>

#include "engine/platform/program_location.h"
#include "engine/platform/temp_paths.h"
#include "util/path_text.h"

namespace fs = std::filesystem;

namespace ovri {

const char* const FFMPEG_NAME = "ffmpeg" OVRI_PROGRAM_SUFFIX;
const char* const FFPROBE_NAME = "ffprobe" OVRI_PROGRAM_SUFFIX;
const char* const RIFE_NAME = "rife-ncnn-vulkan" OVRI_PROGRAM_SUFFIX;
const char* const RIFE_MODEL = "rife-v4.6";


namespace {

// Guards g_override, which lookups may read while an override is set or cleared.
std::mutex g_override_mu;
std::optional<std::vector<fs::path>> g_override;

// The error_code overload makes a missing or unreadable path count as no file instead of throwing.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

// Order is precedence: the program's own resources, then the user's folder, then the search path,
// so a bundled copy wins over one installed elsewhere.
std::vector<fs::path> ai_tool_folders() {
    std::vector<fs::path> out;
    for (const auto& root : resource_roots()) {
        out.push_back(root / "rife");
        out.push_back(root);
    }
    if (const auto own = ai_tool_user_folder()) out.push_back(*own);
    for (auto& folder : search_path_folders()) out.push_back(std::move(folder));
    return out;
}

std::optional<fs::path> ai_tool_user_folder() {
    const auto data = program_data_dir();
    if (!data) return std::nullopt;
    return *data / "rife";
}

// With /usr/bin/x as exe, the result is /usr/share/<app> then /usr/bin if the first exists, else
// /usr/bin alone.
std::vector<fs::path> resource_roots_for(const fs::path& exe) {
    const fs::path own = exe.parent_path();
    // An installed build keeps its resources in <prefix>/share/<app> beside <prefix>/bin.
    if (own.filename() == "bin") {
        fs::path resources = own.parent_path() / "share" / OVRI_APP_NAME;
        if (is_dir(resources)) return {resources, own};
    }
    return {own};
}

std::vector<fs::path> resource_roots() {
    {
        std::lock_guard lock(g_override_mu);
        if (g_override) return *g_override;
    }
    return resource_roots_for(program_file());
}

ResourceRootsOverride::ResourceRootsOverride(std::vector<fs::path> roots) {
    std::lock_guard lock(g_override_mu);
    g_override = std::move(roots);
}

// Clears the override without bringing back an earlier one, so two must not overlap.
ResourceRootsOverride::~ResourceRootsOverride() {
    std::lock_guard lock(g_override_mu);
    g_override.reset();
}

std::string media_tool_path(const std::string& tool_name) {
    // "ffmpeg\bin" is the Windows layout; elsewhere it is a folder of that literal name.
    static const char* const places[] = {"ffmpeg\\bin", "ffmpeg/bin", "ffmpeg", ""};
    const auto roots = resource_roots();
    for (const auto& root : roots) {
        for (const char* place : places) {
            fs::path candidate = *place ? root / place / tool_name : root / tool_name;
            if (is_file(candidate)) return utf8_from_path(candidate);
        }
    }
    // Nothing matched: the path names where the tool would belong under the first root.
    return utf8_from_path(roots.front() / "ffmpeg" / "bin" / tool_name);
}

std::string web_page_path() {
    const auto roots = resource_roots();
    for (const auto& root : roots) {
        fs::path candidate = root / "webui" / "index.html";
        if (is_file(candidate)) return utf8_from_path(candidate);
    }
    return utf8_from_path(roots.back() / "webui" / "index.html");
}

// Stricter than find_rife_tool: the program and its model folder must sit in the same folder.
bool ai_tool_present() {
    for (const auto& folder : ai_tool_folders()) {
        if (is_file(folder / RIFE_NAME) && is_dir(folder / RIFE_MODEL)) return true;
    }
    return false;
}

std::optional<std::string> find_rife_tool() {
    for (const auto& folder : ai_tool_folders()) {
        if (is_file(folder / RIFE_NAME)) return utf8_from_path(folder / RIFE_NAME);
    }
    return std::nullopt;
}

ToolPaths resolve_tool_paths() { return {media_tool_path(FFMPEG_NAME), media_tool_path(FFPROBE_NAME)}; }

std::string missing_tools_note(const ToolPaths& tools) {
    std::vector<std::string> missing;
    for (const std::string* tool : {&tools.ffmpeg, &tools.ffprobe}) {
        if (!is_file(path_from_utf8(*tool))) missing.push_back(utf8_from_path(path_from_utf8(*tool).filename()));
    }
    if (missing.empty()) return "";
    std::string note = missing.size() == 2 ? missing[0] + " and " + missing[1] + " are missing"
                                           : missing[0] + " is missing";
    note += ". Looked in:";
    for (const auto& root : resource_roots()) note += " " + utf8_from_path(root / "ffmpeg" / "bin") + ",";
    // Each root added a trailing comma; the last becomes the full stop, as in "Looked in:
    // a/ffmpeg/bin, b/ffmpeg/bin."
    note.back() = '.';
    return note;
}

}  // namespace ovri
