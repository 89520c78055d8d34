#include "engine/preview_worker.h"

#include "util/background_thread.h"

namespace ovri {

PreviewWorker::PreviewWorker(Extract extract) : extract_(std::move(extract)), thread_([this] { work(); }) {}

PreviewWorker::~PreviewWorker() { stop_and_join(); }

void PreviewWorker::request(const std::string& path) {
    // The cancel happens under the lock, so that it can only hit the older run: the
    // worker resets the slot for the new one under the same lock.
    std::lock_guard lock(mu_);
    if (stopping_) return;
    pending_ = path;
    slot_.cancel();
    cv_.notify_one();
}

void PreviewWorker::drop_request() {
    std::lock_guard lock(mu_);
    pending_.reset();
    slot_.cancel();
}

void PreviewWorker::stop_and_join() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        pending_.reset();
        slot_.cancel();
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void PreviewWorker::work() {
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || pending_; });
            if (stopping_) return;
            path = std::move(*pending_);
            pending_.reset();
            slot_.reset();
        }
        run_guarded([&] {
            try {
                extract_(path, slot_);
            } catch (const JobCancelled&) {
                // superseded or stopped: nothing to show
            }
        });
    }
}

}  // namespace ovri
