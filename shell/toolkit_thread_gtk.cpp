/*
 * Carries work from other threads to the one running the GLib main loop, optionally blocking until
 * it reports completion. The loop's thread must be marked first; until then, and after the loop is
 * marked ended, work is refused. One mutex guards that state and the flags of every waiter, and
 * one condition variable wakes them all.
 */
#include "shell/toolkit_thread_gtk.h"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ovri {
namespace {

struct ToolkitThread {
    std::mutex mu;
    std::condition_variable cv;
    bool loaded = false;
    bool loop_ended = false;
    std::thread::id id;
};
ToolkitThread& toolkit_thread() {
    static ToolkitThread t;
    return t;
}

}  // namespace

void mark_toolkit_thread() {
    auto& t = toolkit_thread();
    std::lock_guard lock(t.mu);
    t.loaded = true;
    // Reset so that a later loop in the same process accepts work again.
    t.loop_ended = false;
    t.id = std::this_thread::get_id();
}

void mark_loop_ended() {
    auto& t = toolkit_thread();
    std::lock_guard lock(t.mu);
    t.loop_ended = true;
    t.cv.notify_all();
}

bool on_toolkit_thread() {
    auto& t = toolkit_thread();
    std::lock_guard lock(t.mu);
    return t.loaded && t.id == std::this_thread::get_id();
}

void post_to_toolkit(std::function<void()> fn) {
    {
        auto& t = toolkit_thread();
        std::lock_guard lock(t.mu);
        // Work is dropped silently here; callers that need to know use await_toolkit.
        if (!t.loaded || t.loop_ended) return;
    }
    // GLib carries only a plain pointer, so the function lives on the heap until the source's
    // destroy callback deletes it.
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool await_toolkit(std::function<void(std::function<void()> done)> start) {
    struct Wait {  // guarded by the thread's mutex
        bool finished = false;
        bool abandoned = false;  // the caller stopped waiting: the loop ended first
    };
    // Shared, because done may be called after the waiting caller has returned.
    auto wait = std::make_shared<Wait>();
    auto& t = toolkit_thread();
    {
        std::lock_guard lock(t.mu);
        if (!t.loaded || t.loop_ended) return false;
        // Blocking here would stop the loop that has to run start, so the wait could never end.
        if (t.id == std::this_thread::get_id()) throw std::runtime_error("cannot wait for the window on its own thread");
    }
    post_to_toolkit([wait, start = std::move(start)] {
        {
            // start may refer to the caller's locals: once the caller has gone, a later
            // loop in the same process must not run it.
            auto& t = toolkit_thread();
            std::lock_guard lock(t.mu);
            if (wait->abandoned) return;
        }
        start([wait] {
            auto& t = toolkit_thread();
            std::lock_guard lock(t.mu);
            wait->finished = true;
            t.cv.notify_all();
        });
    });
    std::unique_lock lock(t.mu);
    // If the loop ended after the check above, the post was dropped, but loop_ended is already
    // true and the wait returns at once.
    t.cv.wait(lock, [&] { return wait->finished || t.loop_ended; });
    if (!wait->finished) wait->abandoned = true;
    return wait->finished;
}

bool run_on_toolkit_thread(const std::function<void()>& fn) {
    // Run directly, since await_toolkit throws on this thread.
    if (on_toolkit_thread()) {
        fn();
        return true;
    }
    return await_toolkit([&fn](std::function<void()> done) {
        fn();
        done();
    });
}

}  // namespace ovri
