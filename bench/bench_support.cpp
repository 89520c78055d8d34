/*
 * Runs tools as child processes and times whole conversions: the page sink turns a job's final
 * report into a flag under a mutex, which convert waits on.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "engine/platform/process.h"

namespace ovri::bench {

const ToolPaths& tools() {
    static const ToolPaths found = resolve_tool_paths();
    return found;
}

std::string run_or_throw(const std::vector<std::string>& argv) {
    auto child = start_child({argv, StdoutMode::Discard, StderrMode::Capture});
    auto out = child->communicate();
    if (!out || out->exit_code != 0) throw std::runtime_error("failed: " + argv[0] + (out ? "\n" + out->err : ""));
    return out->err;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For 1, 2, 3, 10 the size is 4, so v[1] and v[2] give 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

JobBench::JobBench() {
    api_.set_page_sink([this](const std::string& s) {
        if (s.rfind("ovriJobEnded(", 0) == 0) {
            std::lock_guard lock(mu_);
            ended_ = true;
            final_report_ = s;
            cv_.notify_all();
        }
    });
}

double JobBench::convert(const std::string& src, const nlohmann::json& options) {
    {
        std::lock_guard lock(mu_);
        // Cleared before the job starts; left true by an earlier conversion, it would end the wait
        // at once.
        ended_ = false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    api_.choose_source(src);
    api_.start_encode(options);
    // Locked only after the start request, since the sink takes the same mutex; a report that came
    // earlier is still seen through ended_.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_; });
    if (final_report_.find("\"end\":\"done\"") == std::string::npos) throw std::runtime_error("conversion failed: " + final_report_);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace ovri::bench
