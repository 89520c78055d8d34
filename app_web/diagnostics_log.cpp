#include "app_web/diagnostics_log.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "app_web/fault_handler.h"
#include "engine/temp_paths.h"

namespace ovri {

std::FILE* _LOG = nullptr;

namespace {

std::mutex g_trace_mu;

// The log is UTF-8; bytes that are not are written as '?' so a write never fails
// on account of its text.
std::string valid_utf8(const std::string& text) {
    std::string out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* bad = nullptr;
        g_utf8_validate(p, end - p, &bad);
        out.append(p, bad - p);
        if (bad >= end) break;
        out += '?';
        p = bad + 1;
    }
    return out;
}

}  // namespace

bool set_up_diagnostics_log() {
    auto path = private_temp_file("ovri_app.log");
    if (!path) return false;
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::FILE* log = ::fdopen(fd, "a");
    if (!log) {
        ::close(fd);
        return false;
    }
    std::setvbuf(log, nullptr, _IOLBF, BUFSIZ);
    _LOG = log;

    std::fflush(stderr);
    std::fflush(stdout);
    if (::dup2(fd, STDERR_FILENO) < 0) {
        _LOG = nullptr;
        return false;
    }
    if (::dup2(fd, STDOUT_FILENO) < 0) {
        _LOG = nullptr;
        return false;
    }
    // Redirected stdout would be block-buffered; each line should land at once.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (!install_fault_handler(fd)) {
        _LOG = nullptr;
        return false;
    }
    set_thread_failure_receiver(_thread_exc);
    return true;
}

void _thread_exc(const EscapedFailure& failure) {
    std::string text = failure.kind + ": " + failure.message + "\n" + failure.trace;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text = valid_utf8(text);
    std::lock_guard lock(g_trace_mu);
    std::FILE* out = _LOG ? _LOG : stderr;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

}  // namespace ovri
