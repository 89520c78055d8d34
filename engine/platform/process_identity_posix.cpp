// Process stamps on Linux: the start time is field 22 of /proc/<pid>/stat, in clock
// ticks since boot.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/platform/process_identity.h"

namespace ovri {
namespace {

// The start time of a process that is running (a zombie has ended); nullopt otherwise.
std::optional<std::uint64_t> start_time_of(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return std::nullopt;
    // The command name in parentheses may hold spaces; the fields after it are plain.
    const auto close = fields.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(fields.substr(close + 1));
    std::string state;
    rest >> state;
    if (state == "Z" || state == "X") return std::nullopt;
    std::string field;
    // state is field 3; starttime is field 22.
    for (int i = 4; i < 22; ++i) rest >> field;
    std::uint64_t started = 0;
    if (!(rest >> started)) return std::nullopt;
    return started;
}

}  // namespace

ProcessStamp own_process_stamp() {
    const long pid = static_cast<long>(::getpid());
    return {pid, start_time_of(pid).value_or(0)};
}

bool process_still_running(const ProcessStamp& stamp) {
    if (stamp.pid <= 0) return false;
    const auto started = start_time_of(stamp.pid);
    return started && *started == stamp.started;
}

}  // namespace ovri
