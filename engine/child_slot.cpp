/*
 * Keeps the cancel flag and the child list under one mutex, so that starting and cancelling can
 * come from different threads.
 */
#include "engine/child_slot.h"

namespace ovri {

std::shared_ptr<ChildProcess> ChildSlot::start(const ChildSpec& launch, const StopPlan& plan) {
    // Under the lock, so that a cancel either sees this child or stops the start.
    std::lock_guard lock(mu_);
    if (cancelled_) throw JobCancelled();
    std::erase_if(children_, [](const Running& r) { return r.child->has_exited(); });
    if (started_) started_(launch.argv);
    auto child = runner_->start(launch);
    // Only the plan's address is kept, so the plan must outlive this entry.
    children_.push_back({child, &plan});
    return child;
}

void ChildSlot::cancel() {
    std::vector<Running> children;
    {
        std::lock_guard lock(mu_);
        cancelled_ = true;
        children = children_;
    }
    // Works on the copy with the lock released, so cancelled() need not wait for the stops; one
    // that throws does not spare the rest.
    for (const auto& r : children) {
        try {
            stop_child(*r.child, *r.plan);
        } catch (...) {
        }
    }
}

bool ChildSlot::cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
}

void ChildSlot::throw_if_cancelled() const {
    if (cancelled()) throw JobCancelled();
}

// A child still running is forgotten too, so a later cancel no longer reaches it.
void ChildSlot::reset() {
    std::lock_guard lock(mu_);
    cancelled_ = false;
    children_.clear();
}

}  // namespace ovri
