#include <windows.h>

#include <string>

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
        if (buf.size() >= 32 * 1024) break;  // longer than any Windows path
        buf.resize(buf.size() * 2);
    }
    std::error_code ec;
    return std::filesystem::current_path(ec) / L"ovripro-converter.exe";
}

}  // namespace ovri
