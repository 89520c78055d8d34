// Every thread the program starts belongs to an owner that stops and joins it; what
// escapes a thread's body is handed to one receiver (the diagnostics log installs
// it) instead of ending the process.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovri {

// Receives what escaped a thread: kind, message and a trace. Installed once at start-up.
struct EscapedFailure {
    std::string kind;
    std::string message;
    std::string trace;  // the thread's call chain where the failure was caught
};
using ThreadFailureReceiver = std::function<void(const EscapedFailure&)>;
void set_thread_failure_receiver(ThreadFailureReceiver receiver);

// Runs body, handing anything it throws to the receiver (the default writes to stderr).
void run_guarded(const std::function<void()>& body) noexcept;

// A fixed set of worker threads running submitted tasks in order of arrival. The
// destructor (or stop_and_join) lets the tasks already running finish, drops the
// ones still waiting, and joins every worker.
class WorkerPool {
public:
    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues task; false (and the task is dropped) once the pool is stopping.
    bool submit(std::function<void()> task);
    void stop_and_join();

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace ovri
