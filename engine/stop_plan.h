// How a child is stopped, written down as data so that a cancel, the end of the
// program and a superseded preview all stop their children the same way.
#pragma once

#include <chrono>
#include <vector>

#include "engine/platform/process.h"

namespace ovri {

struct StopStep {
    enum Kind { Terminate, Wait, Kill } kind;
    std::chrono::milliseconds limit{0};  // Wait: how long at most
};
using StopPlan = std::vector<StopStep>;

// Ask politely, give it 2 s to finish its file, then kill: ffmpeg blocked on a stalled
// source ignores SIGTERM and only ends when killed.
const StopPlan& standard_stop_plan();
// For children with nothing worth finishing (queries, preview frames): kill at once.
const StopPlan& immediate_stop_plan();

// Carries out the plan on child; true once it has exited.
bool stop_child(ChildProcess& child, const StopPlan& plan);

}  // namespace ovri
