// The seam every child of the engine starts through, so that a test can script the
// children instead of running processes.
#pragma once

#include <memory>

#include "engine/platform/process.h"

namespace ovri {

// Starts children; the real one runs them as processes, tests may script a fake.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Throws SpawnError when the child cannot start.
    virtual std::shared_ptr<ChildProcess> start(const ChildSpec& launch) = 0;
};
// The platform's child processes (start_child).
ProcessRunner& system_process_runner();

}  // namespace ovri
