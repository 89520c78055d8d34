// GSubprocess backend of the child-process interface (Linux and other GLib platforms).
#include "engine/process.h"

#include <gio/gio.h>

#include <sys/resource.h>

#include <csignal>
#include <mutex>

namespace ovri {
namespace {

constexpr int LOW_PRIORITY_NICE = 10;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

class GioChild final : public ChildProcess {
public:
    GioChild(GSubprocess* proc, StdoutMode out) : proc_(proc) {
        if (out == StdoutMode::Lines) {
            lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc_));
            g_data_input_stream_set_newline_type(lines_, G_DATA_STREAM_NEWLINE_TYPE_ANY);
        }
    }
    ~GioChild() override {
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
            g_subprocess_wait(proc_, nullptr, nullptr);
            return std::nullopt;
        }
        result.exit_code = wait();
        return result;
    }

    bool has_exited() override {
        std::lock_guard lock(mu_);
        // get_identifier is NULL once GLib has reaped the child.
        return g_subprocess_get_identifier(proc_) == nullptr;
    }

    int wait() override {
        g_subprocess_wait(proc_, nullptr, nullptr);
        if (g_subprocess_get_if_exited(proc_)) return g_subprocess_get_exit_status(proc_);
        return 128 + g_subprocess_get_term_sig(proc_);
    }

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
        case StderrMode::File: break;
    }

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags));
    if (launch.err == StderrMode::File) g_subprocess_launcher_set_stderr_file_path(launcher, launch.err_file.c_str());
    if (launch.low_priority) g_subprocess_launcher_set_child_setup(launcher, lower_priority, nullptr, nullptr);

    std::vector<const char*> argv;
    argv.reserve(launch.argv.size() + 1);
    for (const auto& a : launch.argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    GError* raw = nullptr;
    GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, argv.data(), &raw);
    g_object_unref(launcher);
    if (!proc) {
        ErrorPtr err(raw);
        throw SpawnError("Cannot start " + tool_name(launch.argv[0]) + ": " + spawn_reason(err.get()));
    }
    return std::make_shared<GioChild>(proc, launch.out);
}

}  // namespace ovri
