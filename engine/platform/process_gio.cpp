// GSubprocess backend of the child-process interface (Linux and other GLib platforms).
#include "engine/platform/process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "engine/platform/sigpipe_block.h"
#include "util/tail_buffer.h"

namespace ovri {
namespace {

constexpr int LOW_PRIORITY_NICE = 10;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Reads a child's error output on a thread of its own and keeps only the newest bytes.
// The thread ends at the pipe's end, or once finish() says the child is gone: then it
// takes what is still in the pipe and stops, so that a grandchild holding the pipe open
// cannot keep the caller waiting.
class StderrTail {
public:
    StderrTail(int read_fd, std::size_t limit) : fd_(read_fd), kept_(limit) {
        GError* err = nullptr;
        if (!g_unix_open_pipe(wake_, FD_CLOEXEC, &err)) {
            std::string why = err ? err->message : "pipe failed";
            if (err) g_error_free(err);
            ::close(fd_);
            throw SpawnError("Cannot read error output: " + why);
        }
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            ::close(wake_[0]);
            ::close(wake_[1]);
            ::close(fd_);
            throw;
        }
    }
    ~StderrTail() {
        finish();
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::close(fd_);
    }
    StderrTail(const StderrTail&) = delete;
    StderrTail& operator=(const StderrTail&) = delete;

    // The child has exited (or is being abandoned): collect the rest and join the thread.
    void finish() {
        std::call_once(finished_, [this] {
            const char byte = 1;
            while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
            }
            thread_.join();
        });
    }

    std::string text() const { return kept_.text(); }

private:
    void run() {
        constexpr std::size_t kChunk = 64 * 1024;
        const auto chunk = std::make_unique<char[]>(kChunk);
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) {
                drain(chunk.get(), kChunk);
                return;
            }
            if (fds[0].revents) {
                const ssize_t n = ::read(fd_, chunk.get(), kChunk);
                if (n > 0) {
                    kept_.append(chunk.get(), static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    return;  // end of the pipe
                }
            }
        }
    }

    // What an exited child wrote is already in the pipe, so at most one pipe's worth is
    // left; a grandchild that goes on writing is not waited for.
    void drain(char* chunk, std::size_t size) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        long left = ::fcntl(fd_, F_GETPIPE_SZ);
        if (left <= 0) left = 1 << 20;
        while (left > 0) {
            const ssize_t n = ::read(fd_, chunk, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            kept_.append(chunk, static_cast<std::size_t>(n));
            left -= n;
        }
    }

    int fd_;
    int wake_[2] = {-1, -1};
    TailBuffer kept_;
    std::once_flag finished_;
    std::thread thread_;
};

// A flag another thread can raise, with a descriptor that poll() sees as readable once
// it is raised, so that a blocked read or write can be woken.
class StopSignal {
public:
    StopSignal() : cancel_(g_cancellable_new()), fd_(g_cancellable_get_fd(cancel_)) {}
    ~StopSignal() {
        if (fd_ >= 0) g_cancellable_release_fd(cancel_);
        g_object_unref(cancel_);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise() { g_cancellable_cancel(cancel_); }
    bool raised() const { return g_cancellable_is_cancelled(cancel_); }
    int fd() const { return fd_; }

private:
    GCancellable* cancel_;
    int fd_;
};

// Waits until fd is ready for events; false once a stop is raised (or poll fails).
bool wait_ready(int fd, short events, const StopSignal& stop, const StopSignal* other_stop) {
    for (;;) {
        pollfd fds[3] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}, {other_stop ? other_stop->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents || fds[2].revents) return false;
        if (fds[0].revents) return true;  // ready, or an error the next call reports
    }
}

// Our end of a streaming pipe: non-blocking, so that a stop can interrupt the wait, and
// enlarged so that a frame or more fits in while the other side is busy.
void prepare_stream_fd(int fd, std::size_t pipe_bytes) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
    // Capped by /proc/sys/fs/pipe-max-size; the default size stays when refused.
    if (pipe_bytes > 0) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(pipe_bytes, 1 << 30)));
#endif
}

class GioChild final : public ChildProcess {
public:
    // in_fd: our end of the input pipe with StdinMode::Pipe (or -1), closed by this object.
    GioChild(GSubprocess* proc, const ChildSpec& launch, std::unique_ptr<StderrTail> tail, int in_fd)
        : proc_(proc), input_pipe_(in_fd >= 0), in_fd_(in_fd), tail_(std::move(tail)) {
        if (launch.out == StdoutMode::Lines) {
            lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_));
            g_data_input_stream_set_newline_type(lines_, G_DATA_STREAM_NEWLINE_TYPE_ANY);
        }
        if (launch.out == StdoutMode::Bytes || launch.in == StdinMode::Pipe) killed_ = std::make_unique<StopSignal>();
        // The output stream stays the subprocess object's; we read its descriptor
        // directly, without GIO's per-call overhead.
        if (launch.out == StdoutMode::Bytes) {
            out_fd_ = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(proc_)));
            prepare_stream_fd(out_fd_, launch.stream_pipe_bytes);
        }
        if (input_pipe_) {
            prepare_stream_fd(in_fd_, launch.stream_pipe_bytes);
            input_closing_ = std::make_unique<StopSignal>();
        }
    }
    ~GioChild() override {
        if (in_fd_ >= 0) ::close(in_fd_);
        tail_.reset();  // joins the reader before the child's object goes
        if (lines_) g_object_unref(lines_);
        g_object_unref(proc_);
    }

    std::size_t read_bytes(void* buf, std::size_t n) override {
        if (out_fd_ < 0) throw std::logic_error("The tool's output is not read as bytes");
        if (n == 0) return 0;
        for (;;) {
            if (killed_->raised()) return 0;
            const ssize_t got = ::read(out_fd_, buf, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            if (errno != EAGAIN || !wait_ready(out_fd_, POLLIN, *killed_, nullptr)) return 0;
        }
    }

    bool write_all(const void* data, std::size_t n) override {
        if (!input_pipe_) throw std::logic_error("The tool's input is not a pipe");
        std::lock_guard lock(in_mu_);
        if (in_fd_ < 0) return false;
        SigpipeBlock no_sigpipe;
        auto* p = static_cast<const char*>(data);
        while (n > 0) {
            if (killed_->raised() || input_closing_->raised()) return false;
            const ssize_t put = ::write(in_fd_, p, n);
            if (put > 0) {
                p += put;
                n -= static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno == EAGAIN) {
                if (!wait_ready(in_fd_, POLLOUT, *killed_, input_closing_.get())) return false;
                continue;
            }
            if (put < 0 && errno == EPIPE) no_sigpipe.discard_raised();
            return false;
        }
        return true;
    }

    void close_input() override {
        if (!input_pipe_) return;
        input_closing_->raise();  // a write blocked on another thread gives up the lock
        std::lock_guard lock(in_mu_);
        if (in_fd_ < 0) return;
        ::close(in_fd_);
        in_fd_ = -1;
    }

    bool read_line(std::string& line) override {
        if (!lines_) return false;
        gsize len = 0;
        // Plain bytes: ffmpeg's progress is ASCII, and a stray byte must not end the read.
        char* text = g_data_input_stream_read_line(lines_, &len, nullptr, nullptr);
        if (!text) return false;
        line.assign(text, len);
        g_free(text);
        return true;
    }

    std::optional<Output> communicate(std::optional<std::chrono::milliseconds> limit) override {
        close_input();  // a child waiting for more input would never end
        // A private main context on this thread lets the limit fire without any global loop.
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        GCancellable* cancel = g_cancellable_new();

        struct State {
            bool done = false;
            bool timed_out = false;
            GBytes* out = nullptr;
            GBytes* err = nullptr;
            bool ok = false;
        } st;

        g_subprocess_communicate_async(
            proc_, nullptr, cancel,
            [](GObject* src, GAsyncResult* res, gpointer data) {
                auto* s = static_cast<State*>(data);
                GError* e = nullptr;
                s->ok = g_subprocess_communicate_finish(G_SUBPROCESS(src), res, &s->out, &s->err, &e);
                if (e) g_error_free(e);
                s->done = true;
            },
            &st);

        GSource* timer = nullptr;
        if (limit) {
            timer = g_timeout_source_new(static_cast<guint>(limit->count()));
            g_source_set_callback(
                timer,
                [](gpointer data) -> gboolean {
                    static_cast<State*>(data)->timed_out = true;
                    return G_SOURCE_REMOVE;
                },
                &st, nullptr);
            g_source_attach(timer, ctx);
        }

        bool killed = false;
        while (!st.done) {
            g_main_context_iteration(ctx, TRUE);
            if (st.timed_out && !killed) {
                killed = true;
                g_subprocess_force_exit(proc_);
                g_cancellable_cancel(cancel);
            }
        }
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
        }
        g_object_unref(cancel);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);

        auto take = [](GBytes* b) {
            std::string s;
            if (b) {
                gsize n = 0;
                auto* p = static_cast<const char*>(g_bytes_get_data(b, &n));
                if (p) s.assign(p, n);
                g_bytes_unref(b);
            }
            return s;
        };
        Output result{take(st.out), take(st.err), -1};
        if (killed || !st.ok) {
            wait();
            return std::nullopt;
        }
        result.exit_code = wait();
        if (tail_) result.err = tail_->text();
        return result;
    }

    bool has_exited() override {
        std::lock_guard lock(mu_);
        // get_identifier is NULL once GLib has reaped the child.
        return g_subprocess_get_identifier(proc_) == nullptr;
    }

    int wait() override {
        g_subprocess_wait(proc_, nullptr, nullptr);
        if (tail_) tail_->finish();
        if (g_subprocess_get_if_exited(proc_)) return g_subprocess_get_exit_status(proc_);
        return 128 + g_subprocess_get_term_sig(proc_);
    }

    std::optional<int> terminating_signal() override {
        {
            std::lock_guard lock(mu_);
            if (g_subprocess_get_identifier(proc_) != nullptr) return std::nullopt;  // not reaped yet
        }
        if (g_subprocess_get_if_signaled(proc_)) return g_subprocess_get_term_sig(proc_);
        return std::nullopt;
    }

    std::string stderr_tail() override { return tail_ ? tail_->text() : std::string(); }

    std::optional<std::uint64_t> bytes_read() override {
        std::string counters;
        {
            // The identifier is gone once GLib has reaped the child, whose number may
            // then be given to another process.
            std::lock_guard lock(mu_);
            const gchar* pid = g_subprocess_get_identifier(proc_);
            if (!pid) return std::nullopt;
            std::ifstream io(std::string("/proc/") + pid + "/io");
            counters.assign(std::istreambuf_iterator<char>(io), {});
        }
        // "rchar: N" counts every byte read() returned, from the page cache or not.
        const auto at = counters.find("rchar: ");
        if (at == std::string::npos) return std::nullopt;
        return std::strtoull(counters.c_str() + at + 7, nullptr, 10);
    }

    void terminate() override {
        std::lock_guard lock(mu_);
        g_subprocess_send_signal(proc_, SIGTERM);  // no-op once the child is reaped
    }

    void kill() override {
        if (killed_) killed_->raise();  // blocked reads and writes return at once
        std::lock_guard lock(mu_);
        g_subprocess_force_exit(proc_);
    }

private:
    GSubprocess* proc_;
    GDataInputStream* lines_ = nullptr;
    std::unique_ptr<StopSignal> killed_;  // streaming modes only
    int out_fd_ = -1;                     // StdoutMode::Bytes
    const bool input_pipe_;               // StdinMode::Pipe
    int in_fd_ = -1;                      // our end; -1 once closed
    std::unique_ptr<StopSignal> input_closing_;
    std::mutex in_mu_;
    std::unique_ptr<StderrTail> tail_;
    std::mutex mu_;
};

// The tool's file name: what the user can act on, unlike a long full path.
std::string tool_name(const std::string& path) {
    gchar* base = g_path_get_basename(path.c_str());
    std::string name(base);
    g_free(base);
    return name;
}

// A short reason for a failed start; the catch-all report has room for 60 characters.
std::string spawn_reason(const GError* err) {
    if (!err) return "unknown error";
    if (err->domain == G_SPAWN_ERROR) {
        switch (err->code) {
            case G_SPAWN_ERROR_NOENT: return "not found";
            case G_SPAWN_ERROR_ACCES:
            case G_SPAWN_ERROR_PERM: return "permission denied";
            case G_SPAWN_ERROR_NOEXEC: return "not a program";
            case G_SPAWN_ERROR_NOMEM: return "out of memory";
            default: break;
        }
    }
    return err->message;
}

// What the child does to itself between fork and exec.
struct ChildSetup {
    pid_t parent = 0;
    bool low_priority = false;
};

// Runs in the child between fork and exec: only async-signal-safe calls. The child is
// killed when the thread that started it ends, so that nothing the program started
// outlives it, however it ends (a kill, a lost display). A parent that went before the
// call took effect leaves the child to init: then it ends at once.
void set_up_child(gpointer data) {
    const auto* setup = static_cast<const ChildSetup*>(data);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup->parent) ::_exit(127);
    if (setup->low_priority) setpriority(PRIO_PROCESS, 0, LOW_PRIORITY_NICE);
}

}  // namespace

std::shared_ptr<ChildProcess> start_child(const ChildSpec& launch) {
    if (launch.argv.empty()) throw SpawnError("No program to start");

    int flags = G_SUBPROCESS_FLAGS_NONE;  // without an input pipe stdin is /dev/null
    switch (launch.out) {
        case StdoutMode::Discard: flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE; break;
        case StdoutMode::Lines:
        case StdoutMode::Capture:
        case StdoutMode::Bytes: flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE; break;
    }
    switch (launch.err) {
        case StderrMode::Discard: flags |= G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
        case StderrMode::Capture: flags |= G_SUBPROCESS_FLAGS_STDERR_PIPE; break;
        case StderrMode::File:
        case StderrMode::Tail: break;
    }

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags));
    if (launch.err == StderrMode::File) g_subprocess_launcher_set_stderr_file_path(launcher, launch.err_file.c_str());
    // Read by the child's copy of this frame before exec; the spawn call below returns after that.
    const ChildSetup setup{::getpid(), launch.low_priority};
    g_subprocess_launcher_set_child_setup(launcher, set_up_child, const_cast<ChildSetup*>(&setup), nullptr);

    // The tail's pipe is our own, so that nothing else (communicate included) reads it.
    // Both ends close on exec; the launcher puts the write end at the child's fd 2 and
    // closes our copy when it goes.
    int err_pipe[2] = {-1, -1};
    if (launch.err == StderrMode::Tail) {
        GError* perr = nullptr;
        if (!g_unix_open_pipe(err_pipe, FD_CLOEXEC, &perr)) {
            ErrorPtr err(perr);
            g_object_unref(launcher);
            throw SpawnError("Cannot start " + tool_name(launch.argv[0]) + ": " + spawn_reason(err.get()));
        }
        g_subprocess_launcher_take_stderr_fd(launcher, err_pipe[1]);
    }
    // The input pipe is ours too, as the subprocess object's own stdin pipe cannot be
    // closed early while it is in use, and its communicate() refuses one. Close-on-exec,
    // as every pipe GLib makes, so that no child started meanwhile on another thread gets
    // our end, whoever starts it (GLib's own children get no other descriptors anyway);
    // the launcher puts the read end at the child's fd 0.
    int in_pipe[2] = {-1, -1};
    if (launch.in == StdinMode::Pipe) {
        GError* perr = nullptr;
        if (!g_unix_open_pipe(in_pipe, FD_CLOEXEC, &perr)) {
            ErrorPtr err(perr);
            if (err_pipe[0] >= 0) ::close(err_pipe[0]);
            g_object_unref(launcher);
            throw SpawnError("Cannot start " + tool_name(launch.argv[0]) + ": " + spawn_reason(err.get()));
        }
        g_subprocess_launcher_take_stdin_fd(launcher, in_pipe[0]);
    }

    std::vector<const char*> argv;
    argv.reserve(launch.argv.size() + 1);
    for (const auto& a : launch.argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GError* raw = nullptr;
    GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, argv.data(), &raw);
    g_object_unref(launcher);
    if (!proc) {
        if (err_pipe[0] >= 0) ::close(err_pipe[0]);
        if (in_pipe[1] >= 0) ::close(in_pipe[1]);
        ErrorPtr err(raw);
        throw SpawnError("Cannot start " + tool_name(launch.argv[0]) + ": " + spawn_reason(err.get()));
    }
    std::unique_ptr<StderrTail> tail;
    if (err_pipe[0] >= 0) {
        try {
            tail = std::make_unique<StderrTail>(err_pipe[0], launch.err_tail_bytes);
        } catch (...) {
            if (in_pipe[1] >= 0) ::close(in_pipe[1]);
            g_subprocess_force_exit(proc);
            g_subprocess_wait(proc, nullptr, nullptr);
            g_object_unref(proc);
            throw;
        }
    }
    return std::make_shared<GioChild>(proc, launch, std::move(tail), in_pipe[1]);
}

}  // namespace ovri
