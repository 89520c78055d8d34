/*
 * Forwards each start to start_child through one stateless, shared runner.
 */
#include "engine/process_runner.h"

namespace ovri {

ProcessRunner& system_process_runner() {
    struct SystemRunner final : ProcessRunner {
        std::shared_ptr<ChildProcess> start(const ChildSpec& launch) override { return start_child(launch); }
    };
    // Built once on first use, even with concurrent callers; the returned reference stays valid
    // until exit.
    static SystemRunner runner;
    return runner;
}

}  // namespace ovri
