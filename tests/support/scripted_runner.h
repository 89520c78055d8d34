// Scripted children in place of processes: a ProcessRunner that records every command
// and ends each child as the test says, for tests of what the engine does with a
// run's outcome. No timing is involved but for a child that never ends, which waits
// for its kill or the reader's limit.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/process_runner.h"

namespace ovri::test {

// How a scripted child's run goes.
struct ScriptedEnd {
    int exit_code = 1;
    std::string error_output;
    bool cannot_start = false;  // the runner throws SpawnError instead of starting it
    bool never_ends = false;    // it runs until it is killed (or asked to stop)
};

// A child that has already ended as scripted, or one that never ends. on_error_read
// runs when the caller reads its error output, i.e. after the run has ended and before
// the caller decides what comes next.
class ScriptedChild final : public ChildProcess {
public:
    ScriptedChild(ScriptedEnd end, std::function<void()> on_error_read)
        : end_(std::move(end)), on_error_read_(std::move(on_error_read)) {}

    bool read_line(std::string&) override { return false; }
    std::optional<Output> communicate(std::optional<std::chrono::milliseconds> limit) override;
    bool has_exited() override;
    int wait() override;
    std::optional<int> terminating_signal() override;
    std::string stderr_tail() override;
    void terminate() override { kill(); }
    void kill() override;

private:
    ScriptedEnd end_;
    std::function<void()> on_error_read_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool killed_ = false;
};

// Records every command and answers each run as end_for says for its encoder (the
// value after -c:v; "" for a run without one).
class ScriptedRunner final : public ProcessRunner {
public:
    std::function<ScriptedEnd(const std::string& encoder)> end_for;
    std::function<void(int attempt)> after_attempt;  // optional: on_error_read of run 1, 2, ...

    std::shared_ptr<ChildProcess> start(const ChildSpec& launch) override;

    std::vector<std::vector<std::string>> commands() const;
    // The encoder of every command, in start order.
    std::vector<std::string> encoders() const;
    static std::string value_after(const std::vector<std::string>& argv, const std::string& option);

private:
    mutable std::mutex mu_;
    std::vector<std::vector<std::string>> commands_;
};

}  // namespace ovri::test
