// GSubprocess backend of the child-process interface (Linux and other GLib platforms).
#include "engine/process.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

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
    StderrTail(int read_fd, std::size_t limit) : fd_(read_fd), limit_(limit) {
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

    std::string text() const {
        std::lock_guard lock(mu_);
        return buf_.size() > limit_ ? buf_.substr(buf_.size() - limit_) : buf_;
    }

private:
    void keep(const char* data, std::size_t n) {
        std::lock_guard lock(mu_);
        if (n >= limit_) {
            buf_.assign(data + (n - limit_), limit_);
            return;
        }
        buf_.append(data, n);
        // Trimmed in bulk, so each byte is moved at most once more.
        if (buf_.size() > 2 * limit_) buf_.erase(0, buf_.size() - limit_);
    }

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
                    keep(chunk.get(), static_cast<std::size_t>(n));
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
            keep(chunk, static_cast<std::size_t>(n));
            left -= n;
        }
    }

    int fd_;
    int wake_[2] = {-1, -1};
    std::size_t limit_;
    mutable std::mutex mu_;
    std::string buf_;
    std::once_flag finished_;
    std::thread thread_;
};

class GioChild final : public ChildProcess {
public:
    GioChild(GSubprocess* proc, StdoutMode out, std::unique_ptr<StderrTail> tail)
        : proc_(proc), tail_(std::move(tail)) {
        if (out == StdoutMode::Lines) {
            lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_));
            g_data_input_stream_set_newline_type(lines_, G_DATA_STREAM_NEWLINE_TYPE_ANY);
        }
    }
    ~GioChild() override {
        tail_.reset();  // joins the reader before the child's object goes
        if (lines_) g_object_unref(lines_);
        g_object_unref(proc_);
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

    void terminate() override {
        std::lock_guard lock(mu_);
        g_subprocess_send_signal(proc_, SIGTERM);  // no-op once the child is reaped
    }

    void kill() override {
        std::lock_guard lock(mu_);
        g_subprocess_force_exit(proc_);
    }

private:
    GSubprocess* proc_;
    GDataInputStream* lines_ = nullptr;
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

// Runs in the child between fork and exec: only async-signal-safe calls.
void lower_priority(gpointer) { setpriority(PRIO_PROCESS, 0, LOW_PRIORITY_NICE); }

}  // namespace

std::shared_ptr<ChildProcess> start_child(const ChildSpec& launch) {
    if (launch.argv.empty()) throw SpawnError("No program to start");

    int flags = G_SUBPROCESS_FLAGS_NONE;  // stdin stays /dev/null
    switch (launch.out) {
        case StdoutMode::Discard: flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE; break;
        case StdoutMode::Lines:
        case StdoutMode::Capture: flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE; break;
    }
    switch (launch.err) {
        case StderrMode::Discard: flags |= G_SUBPROCESS_FLAGS_STDERR_SILENCE; break;
        case StderrMode::Capture: flags |= G_SUBPROCESS_FLAGS_STDERR_PIPE; break;
        case StderrMode::File:
        case StderrMode::Tail: break;
    }

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags));
    if (launch.err == StderrMode::File) g_subprocess_launcher_set_stderr_file_path(launcher, launch.err_file.c_str());
    if (launch.low_priority) g_subprocess_launcher_set_child_setup(launcher, lower_priority, nullptr, nullptr);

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

    std::vector<const char*> argv;
    argv.reserve(launch.argv.size() + 1);
    for (const auto& a : launch.argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GError* raw = nullptr;
    GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, argv.data(), &raw);
    g_object_unref(launcher);
    if (!proc) {
        if (err_pipe[0] >= 0) ::close(err_pipe[0]);
        ErrorPtr err(raw);
        throw SpawnError("Cannot start " + tool_name(launch.argv[0]) + ": " + spawn_reason(err.get()));
    }
    std::unique_ptr<StderrTail> tail;
    if (err_pipe[0] >= 0) {
        try {
            tail = std::make_unique<StderrTail>(err_pipe[0], launch.err_tail_bytes == 0 ? 1 : launch.err_tail_bytes);
        } catch (...) {
            g_subprocess_force_exit(proc);
            g_subprocess_wait(proc, nullptr, nullptr);
            g_object_unref(proc);
            throw;
        }
    }
    return std::make_shared<GioChild>(proc, launch.out, std::move(tail));
}

}  // namespace ovri
