/*
 * Runs queued tasks on worker threads and turns whatever escapes one into a report instead of a
 * process end. Workers share one queue and a stop flag under the pool's mutex, and run each task
 * through the guard with that mutex released. The failure receiver is process-wide, under a mutex
 * of its own; until one is set, reports go to stderr.
 */
#include "util/background_thread.h"

#include <cxxabi.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "util/call_trace.h"

namespace ovri {
namespace {

std::mutex g_receiver_mu;
ThreadFailureReceiver g_receiver;

// The receiver is copied and called with the lock released, so a slow one holds up no other thread
// and one that installs a new receiver does not deadlock.
void deliver(EscapedFailure f) {
    ThreadFailureReceiver receiver;
    {
        std::lock_guard lock(g_receiver_mu);
        receiver = g_receiver;
    }
    if (receiver) {
        receiver(f);
        return;
    }
    std::fprintf(stderr, "%s: %s\n%s", f.kind.c_str(), f.message.c_str(), f.trace.c_str());
    std::fflush(stderr);
}

}  // namespace

void set_thread_failure_receiver(ThreadFailureReceiver receiver) {
    std::lock_guard lock(g_receiver_mu);
    g_receiver = std::move(receiver);
}

void run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        // Building or delivering the report can itself throw; leaving this noexcept function that
        // way would end the process, so that report is dropped.
        try {
            deliver({type_name_of(e), e.what(), current_call_trace()});
        } catch (...) {
        }
    } catch (...) {
        try {
            auto* type = abi::__cxa_current_exception_type();
            deliver({type ? demangled(type->name()) : "unknown exception", "", current_call_trace()});
        } catch (...) {
        }
    }
}

WorkerPool::WorkerPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop_and_join(); }

bool WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
    return true;
}

void WorkerPool::stop_and_join() {
    {
        std::lock_guard lock(mu_);
        // Set under the mutex, so a worker cannot miss the wake-up between testing the flag and
        // going to sleep.
        stopping_ = true;
        tasks_.clear();
    }
    cv_.notify_all();
    for (auto& w : workers_) {
        // A task may stop its own pool, and a thread cannot join itself; joinable() lets a
        // repeated call pass over workers already joined.
        if (w.joinable() && w.get_id() != std::this_thread::get_id()) w.join();
    }
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        run_guarded(task);
    }
}

}  // namespace ovri
