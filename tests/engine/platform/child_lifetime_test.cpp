// A child does not outlive the program that started it, however that program ends:
// on Linux a parent-death signal set in the child, on Windows a job object that kills
// its processes when its last handle closes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/platform/process.h"
#include "tests/support/test_support.h"

using namespace ovri;

namespace {

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The process id the stand-in's "record" step wrote first; 0 while there is none.
long recorded_pid(const test::fs::path& record) {
    std::ifstream in(record);
    long pid = 0;
    in >> pid;
    return pid;
}

}  // namespace

TEST(ChildLifetime, AChildEndsWhenTheProgramThatStartedItIsKilled) {
    test::TempDir dir;
    const auto record = dir / "record.txt";
    // The grandchild waits until it is killed; nothing else would end it.
    const auto tool = test::install_standin("ffmpeg", dir / "tool", "record=" + record.string() + "\nhang=1");
    ChildSpec launch;
    launch.argv = {test::standin("child_starter"), tool.string()};
    auto parent = start_child(launch);
    ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return recorded_pid(record) > 0; })) << "the child never ran";
    const long pid = recorded_pid(record);
    ASSERT_TRUE(test::process_running(pid));

    parent->kill();  // no chance to stop its child
    parent->wait();
    // The bound is generous: only whether the child ends at all is the point.
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] { return !test::process_running(pid); }))
        << "the child outlived its parent";
}
