// Every thread the program starts goes through here, so that whatever escapes its
// body is handed to one receiver (the diagnostics log installs it) instead of
// ending the process.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ovri {

// Receives what escaped a thread: kind, message and a trace. Installed once at start-up.
struct EscapedFailure {
    std::string kind;
    std::string message;
    std::string trace;  // the thread's call chain where the failure was caught
};
using ThreadFailureReceiver = std::function<void(const EscapedFailure&)>;
void set_thread_failure_receiver(ThreadFailureReceiver receiver);

// Starts body on a new detached thread that nobody joins.
void start_background_thread(std::function<void()> body);

// Runs body, handing anything it throws to the receiver (the default writes to stderr).
void run_guarded(const std::function<void()>& body) noexcept;

}  // namespace ovri
