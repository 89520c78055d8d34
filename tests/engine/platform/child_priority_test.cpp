// A child started for background work runs at a lower priority, and so does what it
// starts in turn; other children keep ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/process.h"
#include "tests/support/test_support.h"

namespace ovri {
namespace {

namespace fs = std::filesystem;

// The niceness the child reports for itself and for a process it started.
struct Niceness {
    int own = 0;
    int started = 0;
};

// The child notes its niceness and starts a second stand-in, which notes its own.
Niceness niceness_of_child(const test::TempDir& dir, bool low_priority) {
    const fs::path noted = dir / (low_priority ? "low.txt" : "normal.txt");
    const fs::path started = test::install_standin("ffmpeg", dir / "started", "niceness=" + noted.string());
    ChildSpec launch;
    launch.argv = {test::install_standin("ffmpeg", dir / "child", "niceness=" + noted.string() + "\nrun=" + started.string())
                       .string()};
    launch.low_priority = low_priority;
    if (start_child(launch)->wait() != 0) throw std::runtime_error("the stand-in failed");
    Niceness n;
    std::ifstream in(noted);
    if (!(in >> n.own >> n.started)) throw std::runtime_error("unexpected notes: " + test::read_text(noted));
    return n;
}

TEST(ChildPriority, LowPriorityChildAndWhatItStartsRunTenLower) {
    if (test::running_under_wine()) GTEST_SKIP() << "under wine a child does not inherit its parent's priority";
    test::TempDir dir;
    const Niceness normal = niceness_of_child(dir, false);
    const Niceness low = niceness_of_child(dir, true);

    EXPECT_EQ(normal.own, normal.started);
    const int want = std::min(normal.own + 10, 19);  // 19 is the lowest priority there is
    EXPECT_EQ(low.own, want);
    EXPECT_EQ(low.started, want);
}

}  // namespace
}  // namespace ovri
