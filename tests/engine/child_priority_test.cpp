// A child started for background work runs at a lower priority, and so does what it
// starts in turn; other children keep ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/process.h"
#include "tests/support/test_support.h"

namespace ovri {
namespace {

// The niceness the child reports for itself and for a process it started.
struct Niceness {
    int own = 0;
    int started = 0;
};

Niceness niceness_of_child(const std::string& script, bool low_priority) {
    ChildSpec launch;
    launch.argv = {script};
    launch.out = StdoutMode::Capture;
    launch.low_priority = low_priority;
    auto out = start_child(launch)->communicate(std::chrono::seconds(30));
    if (!out || out->exit_code != 0) throw std::runtime_error("the script failed");
    Niceness n;
    if (std::sscanf(out->out.c_str(), "%d %d", &n.own, &n.started) != 2) {
        throw std::runtime_error("unexpected output: " + out->out);
    }
    return n;
}

TEST(ChildPriority, LowPriorityChildAndWhatItStartsRunTenLower) {
    test::TempDir dir;
    // Field 19 of /proc/PID/stat is the niceness of the script itself (its name has no
    // spaces to shift the fields); `nice` with no arguments prints its own.
    const auto script = test::write_script(dir / "niceness", "printf '%s ' \"$(cut -d' ' -f19 /proc/$$/stat)\"; nice").string();

    const Niceness normal = niceness_of_child(script, false);
    const Niceness low = niceness_of_child(script, true);

    EXPECT_EQ(normal.own, normal.started);
    const int want = std::min(normal.own + 10, 19);  // 19 is the lowest priority there is
    EXPECT_EQ(low.own, want);
    EXPECT_EQ(low.started, want);
}

}  // namespace
}  // namespace ovri
