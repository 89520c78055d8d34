// Everything that runs inside the signal handlers below is async-signal-safe:
// raw write/open/read/getdents64, atomics, and backtrace(), whose one unsafe step
// (loading the unwinder) is done once at installation.
#include "app_web/fault_handler.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace ovri {
namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int MAX_FRAMES = 64;
constexpr int ANSWER_WAIT_MS = 200;  // per thread asked for its stack

int g_fd = -1;
int g_dump_signal = 0;  // asks another thread to write its own stack
std::atomic<int> g_faulting{0};
std::atomic<long> g_asked_tid{0};
std::atomic<int> g_answered{0};
alignas(16) char g_alt_stack[64 * 1024];

long current_tid() { return syscall(SYS_gettid); }

void put(const char* s) {
    size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(g_fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void put_number(long v) {
    char buf[24];
    int i = sizeof buf - 1;
    buf[i] = '\0';
    bool negative = v < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0 && i > 1);
    if (negative) buf[--i] = '-';
    put(buf + i);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

void put_thread_heading(long tid, const char* note) {
    put("\nThread ");
    put_number(tid);
    char path[64] = "/proc/self/task/";
    char digits[24];
    int n = 0;
    for (long t = tid; t > 0 && n < 23; t /= 10) digits[n++] = static_cast<char>('0' + t % 10);
    size_t len = std::strlen(path);
    while (n > 0) path[len++] = digits[--n];
    std::memcpy(path + len, "/comm", 6);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char name[32] = {};
        ssize_t r = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (r > 0) {
            if (name[r - 1] == '\n') name[r - 1] = '\0';
            put(" \"");
            put(name);
            put("\"");
        }
    }
    put(note);
    put(":\n");
}

void put_own_stack() {
    void* frames[MAX_FRAMES];
    int n = backtrace(frames, MAX_FRAMES);
    backtrace_symbols_fd(frames, n, g_fd);
}

void on_dump_request(int, siginfo_t*, void*) {
    int saved = errno;
    if (current_tid() == g_asked_tid.load()) {
        put_thread_heading(current_tid(), "");
        put_own_stack();
        g_answered.store(1);
    }
    errno = saved;
}

void wait_a_millisecond() {
    timespec ts{0, 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// Each other thread of the process is asked, one at a time, to write its own stack.
void dump_other_threads(long self) {
    int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[4096];
    const pid_t pid = getpid();
    for (;;) {
        long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* entry = reinterpret_cast<struct dirent64*>(buf + off);
            off += entry->d_reclen;
            long tid = 0;
            for (const char* c = entry->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
            if (tid == 0 || tid == self) continue;
            g_answered.store(0);
            g_asked_tid.store(tid);
            if (syscall(SYS_tgkill, pid, tid, g_dump_signal) != 0) continue;
            int waited = 0;
            while (!g_answered.load() && waited++ < ANSWER_WAIT_MS) wait_a_millisecond();
            if (!g_answered.load()) put_thread_heading(tid, " (no answer)");
        }
    }
    g_asked_tid.store(0);
    ::close(dir);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    const long self = current_tid();
    if (g_faulting.exchange(1) != 0) {
        // Another thread is already writing the dump and will end the process.
        for (;;) pause();
    }
    put("Fatal signal ");
    put_number(sig);
    put(" (");
    put(signal_name(sig));
    put(")");
    if (sig != SIGABRT && info) {
        put(" at address 0x");
        char hex[2 * sizeof(void*) + 1];
        auto a = reinterpret_cast<unsigned long>(info->si_addr);
        for (int i = static_cast<int>(sizeof hex) - 2; i >= 0; --i, a >>= 4) hex[i] = "0123456789abcdef"[a & 15];
        hex[sizeof hex - 1] = '\0';
        put(hex);
    }
    put("\n");
    put_thread_heading(self, " (faulting thread)");
    put_own_stack();
    dump_other_threads(self);

    // Die of the same signal: default action, re-raised at this thread; it is
    // delivered as soon as the handler returns (or the faulting instruction repeats).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    syscall(SYS_tgkill, getpid(), self, sig);
}

}  // namespace

bool install_fault_handler(int fd) {
    g_fd = fd;
    g_dump_signal = SIGRTMAX - 2;
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now, not inside a handler

    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    sigaltstack(&alt, nullptr);  // a stack overflow on the main thread can still be reported

    struct sigaction dump {};
    dump.sa_sigaction = on_dump_request;
    dump.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&dump.sa_mask);
    if (sigaction(g_dump_signal, &dump, nullptr) != 0) return false;

    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal_signal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int sig : FATAL_SIGNALS) {
        if (sigaction(sig, &fatal, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace ovri
