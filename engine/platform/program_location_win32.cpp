/*
 * Asks Windows for the program's path with a buffer that doubles until the name fits, and splits
 * PATH at its semicolons into absolute folders.
 */
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/platform/program_location.h"

namespace ovri {

std::filesystem::path program_file() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) break;
        if (n < buf.size()) {  // a full buffer means the name was cut
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        // Doubling from 260 reaches 33280 on the eighth try; if even that is full, the current
        // folder serves as the fallback.
        if (buf.size() >= 32 * 1024) break;  // longer than any Windows path
        buf.resize(buf.size() * 2);
    }
    std::error_code ec;
    return std::filesystem::current_path(ec) / L"ovripro-converter.exe";
}

std::vector<std::filesystem::path> search_path_folders() {
    std::vector<std::filesystem::path> out;
    const wchar_t* path = _wgetenv(L"PATH");
    std::wstring_view rest = path ? path : L"";
    while (!rest.empty()) {
        const auto semicolon = rest.find(L';');
        const std::filesystem::path entry(rest.substr(0, semicolon));
        // Absolute needs both a drive or share and a root, so "C:tools" and "\tools" are dropped.
        if (entry.is_absolute()) out.push_back(entry);
        rest = semicolon == std::wstring_view::npos ? std::wstring_view() : rest.substr(semicolon + 1);
    }
    return out;
}

}  // namespace ovri
