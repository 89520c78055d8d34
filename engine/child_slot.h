// The running children of an owner (a conversion job, the preview extraction), with
// the owner's cancel flag: once cancelled, the running children are stopped and no
// further child starts until the slot is reset for the next run.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/platform/process.h"
#include "engine/process_runner.h"
#include "engine/stop_plan.h"

namespace ovri {

// Thrown inside a job once the user has cancelled it; the job turns it into its one
// "Cancelled" report.
class JobCancelled : public std::runtime_error {
public:
    JobCancelled() : std::runtime_error("Conversion stopped") {}
};

class ChildSlot {
public:
    explicit ChildSlot(ProcessRunner& runner = system_process_runner()) : runner_(&runner) {}
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;

    // Hears the argument list of every child about to start (e.g. for a log); set
    // before any child starts. It must not throw.
    void set_start_listener(std::function<void(const std::vector<std::string>& argv)> listener) {
        started_ = std::move(listener);
    }

    // Starts a child into the slot, to be stopped by plan on a cancel. Throws
    // JobCancelled (and starts nothing) once cancelled; SpawnError when it cannot start.
    std::shared_ptr<ChildProcess> start(const ChildSpec& launch, const StopPlan& plan = standard_stop_plan());

    // Sets the cancel flag and stops the running children by their plans; returns once
    // they are gone.
    void cancel();
    bool cancelled() const;
    void throw_if_cancelled() const;
    // Clears the flag and forgets the last child, for the owner's next run.
    void reset();

private:
    ProcessRunner* runner_;
    std::function<void(const std::vector<std::string>&)> started_;
    mutable std::mutex mu_;
    bool cancelled_ = false;
    struct Running {
        std::shared_ptr<ChildProcess> child;
        const StopPlan* plan;
    };
    std::vector<Running> children_;
};

}  // namespace ovri
