// Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the
// program. A SigpipeBlock keeps it off the calling thread for its scope without touching
// the process's signal dispositions, which belong to the toolkit and the libraries.
// POSIX only.
#pragma once

#include <csignal>

namespace ovri {

class SigpipeBlock {
public:
    SigpipeBlock();   // blocks SIGPIPE on this thread
    ~SigpipeBlock();  // restores the thread's mask
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // A write in the scope failed with EPIPE: takes the SIGPIPE it left pending, unless
    // one was already pending before (that one is someone else's and merged with ours).
    void discard_raised();

private:
    sigset_t pipe_set_{};
    sigset_t old_mask_{};
    bool was_pending_ = false;
    bool discarded_ = false;
};

}  // namespace ovri
