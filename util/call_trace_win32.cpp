#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "util/call_trace.h"
#include "util/wide_text_win32.h"

namespace ovri {
namespace {

// "ffmpeg.exe+0x1a2b": the module's file name and the offset into it, which a map
// file or debugger turns into a function.
std::string describe_frame(void* address) {
    char offset[32];
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(address)));
        return std::string("?+") + offset;
    }
    wchar_t file[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, file, MAX_PATH);
    const std::string name = n ? to_utf8(std::filesystem::path(std::wstring(file, n)).filename().wstring()) : "?";
    std::snprintf(offset, sizeof offset, "+0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(address) - reinterpret_cast<UINT_PTR>(module)));
    return name + offset;
}

}  // namespace

std::string current_call_trace() {
    void* frames[64];
    const USHORT n = CaptureStackBackTrace(1, 64, frames, nullptr);  // frame 0 is this function
    std::string out;
    for (USHORT i = 0; i < n && frames[i]; ++i) out += "  at " + describe_frame(frames[i]) + "\n";
    return out;
}

}  // namespace ovri
