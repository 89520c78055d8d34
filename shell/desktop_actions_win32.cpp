// The desktop actions through the Windows shell: the file type's default application,
// Explorer with the file selected, the default browser.
#include "shell/desktop_actions.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>

#include "util/web_address.h"
#include "util/wide_text_win32.h"

namespace ovri {
namespace {

// The shell's own verb for the target, as a double click would do.
bool shell_open(const std::wstring& target) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

// The shell's calls want COM on the calling thread; each call sets it up for itself.
class ComOnThisThread {
public:
    ComOnThisThread() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComOnThisThread() {
        if (ok_) CoUninitialize();
    }
    ComOnThisThread(const ComOnThisThread&) = delete;
    ComOnThisThread& operator=(const ComOnThisThread&) = delete;

private:
    bool ok_;
};

bool explorer_selects(const std::wstring& path) {
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
    if (!item) return false;
    const bool shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    ILFree(item);
    return shown;
}

}  // namespace

bool open_with_default_app(const std::string& path) {
    const ComOnThisThread com;
    return shell_open(to_wide(path));
}

bool show_in_file_manager(const std::string& path) {
    const ComOnThisThread com;
    const std::filesystem::path file = std::filesystem::path(to_wide(path));
    return explorer_selects(file.wstring()) || shell_open(file.parent_path().wstring());
}

bool open_web_address(const std::string& url) {
    if (!is_web_address(url)) return false;
    const ComOnThisThread com;
    return shell_open(to_wide(url));
}

}  // namespace ovri
