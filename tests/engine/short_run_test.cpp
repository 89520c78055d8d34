// A short tool run read to its end, on real children (the ffmpeg stand-in): what it
// gives back, and the ways it gives nothing: a tool that cannot start, one past its
// limit, a cancel before or during the run.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/child_slot.h"
#include "engine/short_run.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using namespace std::chrono_literals;

namespace {

// Starts one real child and keeps it, saying when it has started: a test can cancel
// exactly while it runs, and see afterwards whether it is gone.
class KeptChild final : public ProcessRunner {
public:
    // Forwards to the real system runner, so the child is a genuine process. The child is stored
    // before the promise is fulfilled, so whoever sees the start signalled also finds it set. A
    // promise can be fulfilled only once, so a second start on the same object would throw
    // std::future_error; each run needs its own KeptChild.
    std::shared_ptr<ChildProcess> start(const ChildSpec& launch) override {
        child_ = system_process_runner().start(launch);
        started_.set_value();
        return child_;
    }
    // Can be called once per object, because get_future throws on a second call. Returns false if
    // nothing started within the limit.
    bool wait_for_start(std::chrono::seconds limit) {
        return started_.get_future().wait_for(limit) == std::future_status::ready;
    }
    // Once the run has returned.
    ChildProcess* child() const { return child_.get(); }

private:
    std::promise<void> started_;
    // Shared ownership keeps the child object alive after the run has let go of it, so has_exited
    // can still be asked. Stays null if start is never called.
    std::shared_ptr<ChildProcess> child_;
};

ChildSpec capturing(const fs::path& program) {
    ChildSpec launch;
    launch.argv = {program.string()};
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    return launch;
}

}  // namespace

TEST(ShortRun, ARunThatEndsGivesItsOutputsAndExitCode) {
    test::TempDir dir;
    const struct {
        std::string conf;
        std::string out;
        std::string err;
        int exit_code;
    } cases[] = {
        {"out=picture", "picture", "", 0},
        {"err=Unknown encoder\nexit=1", "", "Unknown encoder", 1},
        {"out=half\nerr=broken\nexit=3", "half", "broken", 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto tool = test::install_standin("ffmpeg", dir / std::to_string(++n), c.conf);
        // The same tool runs once without a slot (null pointer) and once in a fresh one; both must
        // give the same result.
        for (const bool in_slot : {false, true}) {
            ChildSlot slot;
            const auto out = run_to_end(in_slot ? &slot : nullptr, capturing(tool), 120s);
            ASSERT_TRUE(out) << c.conf;
            // rfind(text, 0) == 0 means "starts with", so anything after the expected text, such
            // as a line end, is accepted.
            EXPECT_EQ(out->out.rfind(c.out, 0), 0u) << c.conf << "\n" << out->out;
            EXPECT_EQ(out->err.rfind(c.err, 0), 0u) << c.conf << "\n" << out->err;
            // A non-zero exit code is still a result: the third case returns its outputs along
            // with code 3, not nullopt.
            EXPECT_EQ(out->exit_code, c.exit_code) << c.conf;
        }
    }
}

TEST(ShortRun, AProgramThatCannotStartGivesNothingAndSaysWhy) {
    test::TempDir dir;
    for (const bool in_slot : {false, true}) {
        ChildSlot slot;
        std::string why;
        EXPECT_EQ(run_to_end(in_slot ? &slot : nullptr, capturing(dir / "missing"), 120s, &why), std::nullopt);
        EXPECT_EQ(why.rfind("Cannot start missing", 0), 0u) << why;
        // The reason is optional; without a string to fill, the result is still nullopt.
        EXPECT_EQ(run_to_end(in_slot ? &slot : nullptr, capturing(dir / "missing"), 120s), std::nullopt);
    }
}

TEST(ShortRun, ARunPastItsLimitGivesNothingAndLeavesNoChild) {
    test::TempDir dir;
    const auto tool = test::install_standin("ffmpeg", dir / "tool", "hang=1");
    KeptChild runner;
    ChildSlot slot(runner);
    std::string why;
    EXPECT_EQ(run_to_end(&slot, capturing(tool), 300ms, &why), std::nullopt);
    // An empty reason is what tells a run stopped at its limit from a program that could not
    // start, since both return nullopt.
    EXPECT_EQ(why, "") << "it did start";
    ASSERT_NE(runner.child(), nullptr);
    EXPECT_TRUE(runner.child()->has_exited()) << "the stand-in is still running";
}

TEST(ShortRun, ACancelledSlotThrowsJobCancelled) {
    test::TempDir dir;
    const struct {
        std::string name;
        bool during_the_run;
    } cases[] = {{"cancelled before", false}, {"cancelled while it runs", true}};
    int n = 0;
    for (const auto& c : cases) {
        const auto tool = test::install_standin("ffmpeg", dir / ("tool" + std::to_string(++n)), "hang=1");
        KeptChild runner;
        ChildSlot slot(runner);
        if (!c.during_the_run) slot.cancel();
        // A plain bool is enough: the thread writes it, and it is read only after join.
        bool cancelled = false;
        std::thread run([&] {
            try {
                run_to_end(&slot, capturing(tool), 600s);
            } catch (const JobCancelled&) {
                cancelled = true;
            }
        });
        if (c.during_the_run) {
            // EXPECT, not ASSERT: returning here would destroy a joinable std::thread, which
            // terminates the program. The cancel and the join must follow even when the wait
            // fails.
            EXPECT_TRUE(runner.wait_for_start(120s)) << c.name;
            slot.cancel();
        }
        run.join();
        EXPECT_TRUE(cancelled) << c.name;
        if (c.during_the_run) {
            ASSERT_NE(runner.child(), nullptr) << c.name;
            EXPECT_TRUE(runner.child()->has_exited()) << c.name << ": the stand-in is still running";
        } else {
            EXPECT_EQ(runner.child(), nullptr) << c.name << ": nothing starts in a cancelled slot";
        }
    }
}
