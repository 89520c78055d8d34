// What the benchmarks share: the build's own tools, running a tool to its end, and one
// conversion through the start request.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tools.h"
#include "shell/api.h"

namespace ovri::bench {

// The build's own tools, beside the benchmark.
const ToolPaths& tools();

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

// Runs argv to its end; throws std::runtime_error with its error output when it fails.
// Returns that error output (ffmpeg's filters report there).
std::string run_or_throw(const std::vector<std::string>& argv);

// The host object with its page calls watched for each job's final report.
class JobBench {
public:
    JobBench();
    // Chooses src and converts it with options through the start request, until the
    // final report; the seconds it took. Throws when the job did not end with Done.
    double convert(const std::string& src, const nlohmann::json& options);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool ended_ = false;
    std::string final_report_;
    Api api_;  // last: its threads end before what its page calls reach goes
};

}  // namespace ovri::bench
