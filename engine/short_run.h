// A short tool run (an ffprobe query, a one-frame ffmpeg run) read to its end: the
// probes, checks and pictures all start, wait and give up the same way.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/platform/process.h"

namespace ovri {

class ChildSlot;

// Starts launch (in slot when one is given, killed at once on a cancel: a short run has
// nothing worth finishing), reads its output as launch asks and waits for its end.
// nullopt when it could not start (why, in start_failure when given) or did not end
// within limit (it is killed, and gone once this returns). Throws JobCancelled once
// the slot is cancelled, whether before the start or during the run.
std::optional<ChildProcess::Output> run_to_end(ChildSlot* slot, const ChildSpec& launch,
                                               std::chrono::milliseconds limit,
                                               std::string* start_failure = nullptr);

}  // namespace ovri
