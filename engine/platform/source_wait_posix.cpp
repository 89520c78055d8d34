// Opened without blocking, a named pipe with no writer yet waits in poll(), which a
// stop can cut short; plain files are always readable.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/source_wait.h"
#include "util/path_text.h"

namespace ovri {

SourceWait wait_for_first_bytes(const std::string& path, std::chrono::milliseconds limit,
                                const std::function<bool()>& stop) {
    const std::string native = path_from_utf8(path).string();
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return SourceWait::ready;
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return SourceWait::ready;
    constexpr int STEP_MS = 100;
    SourceWait result = SourceWait::silent;
    for (long long waited = 0; waited < limit.count(); waited += STEP_MS) {
        if (stop && stop()) {
            result = SourceWait::cancelled;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, STEP_MS);
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) {
            result = SourceWait::ready;
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace ovri
