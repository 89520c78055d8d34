/*
 * Fetches the system's message as UTF-16, trims both ends, then converts it to UTF-8.
 */
#include "util/system_error_win32.h"

#include <windows.h>

#include "util/wide_text_win32.h"

namespace ovri {

std::string system_error_text(unsigned long code) {
    wchar_t* raw = nullptr;
    // ALLOCATE_BUFFER writes the new buffer's address into raw, hence the cast; IGNORE_INSERTS
    // leaves %1 as is, since no arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::wstring text = n && raw ? std::wstring(raw, n) : std::wstring();
    if (raw) LocalFree(raw);
    while (!text.empty() && (iswspace(text.back()) || text.back() == L'.')) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && iswspace(text[start])) ++start;
    text.erase(0, start);
    if (text.empty()) return "error " + std::to_string(code);
    return to_utf8(text);
}

}  // namespace ovri
