/*
 * Builds the two stop plans once, on first use, and walks a plan step by step against a child
 * until it has exited or the steps run out.
 */
#include "engine/stop_plan.h"

#include <thread>

namespace ovri {

const StopPlan& standard_stop_plan() {
    using namespace std::chrono_literals;
    static const StopPlan plan{{StopStep::Terminate}, {StopStep::Wait, 2000ms}, {StopStep::Kill}, {StopStep::Wait, 5000ms}};
    return plan;
}

const StopPlan& immediate_stop_plan() {
    using namespace std::chrono_literals;
    static const StopPlan plan{{StopStep::Kill}, {StopStep::Wait, 5000ms}};
    return plan;
}

bool stop_child(ChildProcess& child, const StopPlan& plan) {
    using namespace std::chrono_literals;
    for (const auto& step : plan) {
        // Asked before each step, so a child that ends during the 2 s wait is never sent the kill.
        if (child.has_exited()) return true;
        switch (step.kind) {
            case StopStep::Terminate: child.terminate(); break;
            case StopStep::Kill: child.kill(); break;
            case StopStep::Wait: {
                // A steady clock keeps the limit right when the system time is changed.
                const auto until = std::chrono::steady_clock::now() + step.limit;
                while (!child.has_exited() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
                break;
            }
        }
    }
    // Nothing in the loop looks again after the last step, so the answer is taken here.
    return child.has_exited();
}

}  // namespace ovri
