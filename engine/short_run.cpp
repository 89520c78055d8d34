#include "engine/short_run.h"

#include "engine/child_slot.h"
#include "engine/process_runner.h"
#include "engine/stop_plan.h"

namespace ovri {

std::optional<ChildProcess::Output> run_to_end(ChildSlot* slot, const ChildSpec& launch,
                                               std::chrono::milliseconds limit, std::string* start_failure) {
    std::shared_ptr<ChildProcess> child;
    try {
        child = slot ? slot->start(launch, immediate_stop_plan()) : system_process_runner().start(launch);
    } catch (const SpawnError& e) {
        if (start_failure) *start_failure = e.what();
        return std::nullopt;
    }
    auto out = child->communicate(limit);
    // A cancel kills the child, which then looks like a failed run: the cancel is what counts.
    if (slot) slot->throw_if_cancelled();
    return out;
}

}  // namespace ovri
