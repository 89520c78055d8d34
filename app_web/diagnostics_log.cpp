#include "app_web/diagnostics_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "app_web/fault_handler.h"
#include "engine/platform/temp_paths.h"
#include "util/text_utils.h"

namespace ovri {

namespace {

// The log stream; null when this run has no log.
std::FILE* g_log = nullptr;
std::mutex g_trace_mu;

}  // namespace

bool set_up_diagnostics_log() {
    auto path = private_temp_file("ovri_app.log");
    if (!path) return false;
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Every running copy holds a shared lock on the log; only a copy that finds none
    // empties it, so a second copy (one on another session bus) appends instead of
    // wiping what the first is writing.
    const bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (alone && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    ::flock(fd, LOCK_SH);
    std::FILE* log = ::fdopen(fd, "a");
    if (!log) {
        ::close(fd);
        return false;
    }
    std::setvbuf(log, nullptr, _IOLBF, BUFSIZ);
    g_log = log;

    std::fflush(stderr);
    std::fflush(stdout);
    if (::dup2(fd, STDERR_FILENO) < 0) {
        g_log = nullptr;
        return false;
    }
    if (::dup2(fd, STDOUT_FILENO) < 0) {
        g_log = nullptr;
        return false;
    }
    // Redirected stdout would be block-buffered; each line should land at once.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!install_fault_handler(fd)) {
        g_log = nullptr;
        return false;
    }
    set_thread_failure_receiver(log_escaped_failure);
    if (!alone) std::fprintf(log, "[log] another copy is running; its lines and this one's share the log from here\n");
    return true;
}

void write_to_diagnostics_log(const std::string& text) {
    // As UTF-8, like every other line of the log.
    const std::string valid = utf8_valid(text, "?");
    std::lock_guard lock(g_trace_mu);
    std::FILE* out = g_log ? g_log : stderr;
    std::fwrite(valid.data(), 1, valid.size(), out);
    std::fflush(out);
}

void log_escaped_failure(const EscapedFailure& failure) {
    std::string text = failure.kind + ": " + failure.message + "\n" + failure.trace;
    if (!text.empty() && text.back() != '\n') text += '\n';
    // The log is UTF-8; bytes that are not are written as '?' so a write never fails
    // on account of its text.
    text = utf8_valid(text, "?");
    std::lock_guard lock(g_trace_mu);
    std::FILE* out = g_log ? g_log : stderr;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

}  // namespace ovri
