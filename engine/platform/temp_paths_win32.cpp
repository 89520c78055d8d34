// Temp folders on Windows: the temp folder can be shared, so the private folder and the
// scratch folders are made with a protected access list that lets in only this user,
// and an existing private folder is used only when it is ours.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

#include "util/system_error_win32.h"
#include "engine/platform/temp_paths.h"
#include "util/wide_text_win32.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

struct LocalMemory {
    void* p = nullptr;
    ~LocalMemory() {
        if (p) LocalFree(p);
    }
};

// The user this program runs as, and the access list that admits only them: full
// control, passed on to everything made inside, nothing taken from the parent folder.
class PrivateAccess {
public:
    PrivateAccess() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            fail();
            return;
        }
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user_.resize(size);
        const bool ok = size && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
        const DWORD why = GetLastError();
        CloseHandle(token);
        if (!ok) {
            error_ = why ? why : ERROR_ACCESS_DENIED;
            return;
        }
        LocalMemory sid_text;
        if (!ConvertSidToStringSidW(sid(), reinterpret_cast<wchar_t**>(&sid_text.p))) {
            fail();
            return;
        }
        const std::wstring sid_string(static_cast<wchar_t*>(sid_text.p));
        const std::wstring sddl = L"O:" + sid_string + L"D:P(A;OICI;FA;;;" + sid_string + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_.p,
                                                                  nullptr)) {
            fail();
        }
    }

    explicit operator bool() const { return error_ == 0; }
    DWORD error() const { return error_; }
    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid; }
    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        GetSecurityDescriptorDacl(descriptor_.p, &present, &acl, &defaulted);
        return acl;
    }

    // 0, or the reason the folder could not be made (ERROR_ALREADY_EXISTS included).
    DWORD create_folder(const fs::path& dir) const {
        SECURITY_ATTRIBUTES sa{sizeof sa, descriptor_.p, FALSE};
        return CreateDirectoryW(dir.c_str(), &sa) ? 0 : GetLastError();
    }

    // A folder (not a link or junction), owned by this user, whose access list is made
    // ours again when anything else was added to it.
    bool claim_existing(const fs::path& dir) const {
        HANDLE h = CreateFileW(dir.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = claim(h);
        CloseHandle(h);
        return ok;
    }

private:
    void fail() { error_ = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED; }

    bool claim(HANDLE h) const {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info)) return false;
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return false;
        }
        PSID owner = nullptr;
        PACL acl = nullptr;
        LocalMemory sd;
        if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &acl, nullptr, &sd.p) != ERROR_SUCCESS) {
            return false;
        }
        if (!owner || !EqualSid(owner, sid())) return false;
        if (is_private(sd.p, acl)) return true;
        return SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, dacl(), nullptr) == ERROR_SUCCESS;
    }

    bool is_private(PSECURITY_DESCRIPTOR sd, PACL acl) const {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (!GetSecurityDescriptorControl(sd, &control, &revision) || !(control & SE_DACL_PROTECTED)) return false;
        if (!acl || acl->AceCount != 1) return false;
        void* raw = nullptr;
        if (!GetAce(acl, 0, &raw)) return false;
        const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        return ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS &&
               EqualSid(const_cast<DWORD*>(&ace->SidStart), sid());
    }

    std::vector<unsigned char> user_;
    LocalMemory descriptor_;
    DWORD error_ = 0;
};

// The user name reduced to characters that are safe in any file name.
std::wstring safe_user_name() {
    wchar_t name[256 + 1];
    DWORD size = 256 + 1;
    std::wstring safe;
    if (GetUserNameW(name, &size)) {
        for (const wchar_t* c = name; *c; ++c) {
            const bool plain = (*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9') ||
                               *c == L'-' || *c == L'_';
            safe += plain ? *c : L'_';
        }
    }
    return safe.empty() ? L"user" : safe;
}

// Eight random letters and digits; a clash only costs another try.
std::wstring random_tag() {
    static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned long long> counter{0};
    unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              (++counter * 0x9E3779B97F4A7C15ull);
    try {
        std::random_device device;
        seed ^= (static_cast<unsigned long long>(device()) << 32) | device();
    } catch (...) {
    }
    std::mt19937_64 gen(seed);
    std::wstring tag;
    for (int i = 0; i < 8; ++i) tag += kAlphabet[gen() % (sizeof kAlphabet / sizeof(wchar_t) - 1)];
    return tag;
}

}  // namespace

fs::path system_temp_dir() {
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n > buf.size()) {  // too small: n is the size needed
        buf.resize(n);
        n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n > buf.size()) {
        std::error_code ec;
        fs::path p = fs::temp_directory_path(ec);
        return ec ? fs::path(L"C:\\Windows\\Temp") : p;
    }
    buf.resize(n);
    fs::path p(buf);
    // "C:\Users\me\AppData\Local\Temp\" without its final separator, but "C:\" kept.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::optional<fs::path> private_temp_dir() {
    const PrivateAccess access;
    if (!access) return std::nullopt;
    fs::path dir = system_temp_dir() / (L"ovri-" + safe_user_name());
    const DWORD err = access.create_folder(dir);
    if (err != 0 && err != ERROR_ALREADY_EXISTS) return std::nullopt;
    if (!access.claim_existing(dir)) return std::nullopt;
    return dir;
}

std::optional<fs::path> user_folder(UserFolder kind) {
    // Settings roam with the user; state and data stay on this machine.
    const wchar_t* local = _wgetenv(kind == UserFolder::config ? L"APPDATA" : L"LOCALAPPDATA");
    if (!local || !local[0]) return std::nullopt;
    return fs::path(local);
}

fs::path make_scratch_dir(const std::string& prefix, const ScratchNameHook& before_create,
                          const ScratchNameHook& after_failure) {
    const PrivateAccess access;
    if (!access) throw std::runtime_error("Cannot create a temporary folder: " + system_error_text(access.error()));
    const std::wstring wide_prefix = to_wide(prefix);
    DWORD err = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
        fs::path dir = system_temp_dir() / (wide_prefix + random_tag());
        if (before_create) before_create(dir);
        err = access.create_folder(dir);
        if (err == 0) return dir;
        if (after_failure) after_failure(dir);
    }
    throw std::runtime_error("Cannot create a temporary folder: " + system_error_text(err));
}

}  // namespace ovri
