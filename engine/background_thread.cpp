/*
 * Runs thread bodies inside run_guarded, which turns an escaping exception into an EscapedFailure
 * and passes it to deliver on the same thread; one mutex guards the receiver that deliver reads
 * and the setter replaces.
 */
#include "engine/background_thread.h"

#include <cxxabi.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/call_trace.h"

namespace ovri {
namespace {

std::mutex g_receiver_mu;
ThreadFailureReceiver g_receiver;

void deliver(EscapedFailure f) {
    ThreadFailureReceiver receiver;
    {
        // The receiver is copied under the lock but called after its release, so it may itself
        // call set_thread_failure_receiver without deadlock.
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
        // Building or delivering the report can throw too; leaving a noexcept function that way
        // would end the process.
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

void start_background_thread(std::function<void()> body) {
    std::thread([body = std::move(body)] { run_guarded(body); }).detach();
}

}  // namespace ovri
