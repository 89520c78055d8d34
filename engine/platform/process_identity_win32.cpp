// Process stamps on Windows: the creation time GetProcessTimes reports.
#include <windows.h>

#include "engine/platform/process_identity.h"

namespace ovri {
namespace {

std::optional<std::uint64_t> creation_time_of(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessStamp own_process_stamp() {
    return {static_cast<long>(GetCurrentProcessId()), creation_time_of(GetCurrentProcess()).value_or(0)};
}

bool process_still_running(const ProcessStamp& stamp) {
    if (stamp.pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(stamp.pid));
    if (!process) {
        // A process of another user cannot be opened, yet it runs.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    const auto created = creation_time_of(process);
    CloseHandle(process);
    return running && created && *created == stamp.started;
}

}  // namespace ovri
