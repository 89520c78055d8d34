/*
 * Plays child processes from a script: the runner notes the command line, asks end_for how that
 * run goes and hands back a child that has already ended or that blocks until killed. A child's
 * killed_ flag, guarded by its mutex, is what its blocking calls wait on.
 */
#include "tests/support/scripted_runner.h"

#include <algorithm>

namespace ovri::test {

namespace {
// The shell's convention for death by signal 9: 128 + 9 = 137.
constexpr int KILLED_EXIT_CODE = 128 + 9;
}

std::optional<ChildProcess::Output> ScriptedChild::communicate(std::optional<std::chrono::milliseconds> limit) {
    if (!end_.never_ends) return Output{"", end_.error_output, end_.exit_code};
    std::unique_lock lock(mu_);
    // As a real child past its limit: killed, and no output.
    if (limit) {
        // Returns early when another thread kills the child; that case falls through to the killed
        // exit code, while only an expired limit gives nullopt.
        cv_.wait_for(lock, *limit, [this] { return killed_; });
        if (!killed_) {
            killed_ = true;
            // Wakes other threads blocked in wait() or communicate(), which now see the child as
            // killed.
            cv_.notify_all();
            return std::nullopt;
        }
    } else {
        cv_.wait(lock, [this] { return killed_; });
    }
    return Output{"", "", KILLED_EXIT_CODE};
}

bool ScriptedChild::has_exited() {
    std::lock_guard lock(mu_);
    return !end_.never_ends || killed_;
}

int ScriptedChild::wait() {
    if (!end_.never_ends) return end_.exit_code;
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return killed_; });
    return KILLED_EXIT_CODE;
}

std::optional<int> ScriptedChild::terminating_signal() {
    std::lock_guard lock(mu_);
    if (killed_) return 9;
    return std::nullopt;
}

std::string ScriptedChild::stderr_tail() {
    // Runs with no lock held, so the hook may call back into this child or the runner. It runs
    // again on each read.
    if (on_error_read_) on_error_read_();
    return end_.never_ends ? "" : end_.error_output;
}

void ScriptedChild::kill() {
    std::lock_guard lock(mu_);
    killed_ = true;
    cv_.notify_all();
}

std::shared_ptr<ChildProcess> ScriptedRunner::start(const ChildSpec& launch) {
    // Held while end_for runs, so end_for must not call commands() or encoders().
    std::lock_guard lock(mu_);
    // Recorded before the start can fail, so a run that cannot start still takes an attempt
    // number.
    commands_.push_back(launch.argv);
    const std::string encoder = value_after(launch.argv, "-c:v");
    const ScriptedEnd end = end_for ? end_for(encoder) : ScriptedEnd{};
    if (end.cannot_start) throw SpawnError("Cannot start " + launch.argv.at(0) + ": scripted failure");
    const int attempt = static_cast<int>(commands_.size());
    std::function<void()> hook;
    // Keeps a pointer to the runner, which must therefore outlive its children.
    if (after_attempt) hook = [this, attempt] { after_attempt(attempt); };
    return std::make_shared<ScriptedChild>(end, hook);
}

std::vector<std::vector<std::string>> ScriptedRunner::commands() const {
    std::lock_guard lock(mu_);
    return commands_;
}

std::vector<std::string> ScriptedRunner::encoders() const {
    std::vector<std::string> out;
    for (const auto& c : commands()) out.push_back(value_after(c, "-c:v"));
    return out;
}

std::string ScriptedRunner::value_after(const std::vector<std::string>& argv, const std::string& option) {
    auto it = std::find(argv.begin(), argv.end(), option);
    return it == argv.end() || it + 1 == argv.end() ? "" : *(it + 1);
}

}  // namespace ovri::test
