/*
 * Blocks SIGPIPE on construction, noting whether one was already pending, and restores the old
 * mask on destruction; discard_raised must come in between, or unblocking delivers the signal.
 */
#include "engine/platform/sigpipe_block.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace ovri {

SigpipeBlock::SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlock::~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

void SigpipeBlock::discard_raised() {
    if (was_pending_ || discarded_) return;
    discarded_ = true;
    const timespec no_wait{};
    // With a zero timeout, nothing pending gives EAGAIN and ends the loop.
    while (sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
}

}  // namespace ovri
