// Child processes: the bounded tail of a child's error output, and how a child ended.
#include "engine/platform/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/test_support.h"

using namespace ovri;

namespace {

std::shared_ptr<ChildProcess> shell(const std::string& script, StderrMode err = StderrMode::Tail,
                                    std::size_t tail_bytes = 64 * 1024, StdoutMode out = StdoutMode::Discard) {
    ChildSpec launch;
    launch.argv = {"/bin/sh", "-c", script};
    launch.out = out;
    launch.err = err;
    launch.err_tail_bytes = tail_bytes;
    return start_child(launch);
}

// The last n bytes of "1\n2\n...last\n", as `seq 1 last` writes it.
std::string seq_tail(long long last, std::size_t n) {
    std::string text;
    for (long long k = last; k >= 1 && text.size() < n; --k) text = std::to_string(k) + "\n" + text;
    return text.size() > n ? text.substr(text.size() - n) : text;
}

long peak_rss_kib() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

TEST(StderrTail, KeepsOnlyTheEndOfTensOfMegabytes) {
    [[maybe_unused]] const long before = peak_rss_kib();
    // About 39 MB of numbered lines, so the tail's position in the output is known.
    auto child = shell("seq 1 5000000 >&2; exit 3");
    EXPECT_EQ(child->wait(), 3);
    const std::string tail = child->stderr_tail();
    EXPECT_EQ(tail.size(), 64u * 1024);
    EXPECT_EQ(tail, seq_tail(5000000, 64 * 1024));
    // Nothing near the output's size was held at once (the limit is 2 x 64 KiB). A
    // sanitizer's allocator keeps freed memory aside, so its figure says nothing here.
#ifndef OVRI_SANITIZED
    EXPECT_LT(peak_rss_kib() - before, 16 * 1024) << "peak resident size grew by " << (peak_rss_kib() - before) << " KiB";
#endif
}

TEST(StderrTail, TableOfSizes) {
    const struct {
        std::string script;
        std::size_t limit;
        std::string want;
    } table[] = {
        {"printf 'short' >&2", 64 * 1024, "short"},
        {"true", 64 * 1024, ""},
        {"printf 'abcdefghij' >&2", 4, "ghij"},
        {"printf 'abcd' >&2", 4, "abcd"},
        {"printf 'ab' >&2; printf 'cd' >&2; printf 'ef' >&2", 3, "def"},
        {"seq 1 100000 >&2", 10, seq_tail(100000, 10)},
        {"seq 1 100000 >&2", 1000, seq_tail(100000, 1000)},
        {"seq 1 100000 >&2", 200000, seq_tail(100000, 200000)},  // more than a pipe holds
        {"printf 'x' >&2", 0, "x"},  // a limit of 0 keeps one byte
    };
    for (const auto& r : table) {
        auto child = shell(r.script, StderrMode::Tail, r.limit);
        child->wait();
        EXPECT_EQ(child->stderr_tail(), r.want) << r.script << " / " << r.limit;
    }
}

TEST(StderrTail, StandardOutputLinesAndTheTailAreSeparate) {
    auto child = shell("echo out1; echo err1 >&2; echo out2; echo err2 >&2", StderrMode::Tail, 1024, StdoutMode::Lines);
    std::vector<std::string> lines;
    std::string line;
    while (child->read_line(line)) lines.push_back(line);
    EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"out1", "out2"}));
    EXPECT_EQ(child->stderr_tail(), "err1\nerr2\n");
}

TEST(StderrTail, CommunicateGivesTheTailAsErrorOutput) {
    ChildSpec launch{{"/bin/sh", "-c", "echo hello; seq 1 20000 >&2"}, StdoutMode::Capture, StderrMode::Tail};
    launch.err_tail_bytes = 100;
    auto out = start_child(launch)->communicate(std::chrono::seconds(60));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->out, "hello\n");
    EXPECT_EQ(out->err, seq_tail(20000, 100));
    EXPECT_EQ(out->exit_code, 0);
}

TEST(StderrTail, AGrandchildHoldingThePipeDoesNotHoldUpTheWait) {
    // The background sleep keeps the pipe's write end open after the shell exits.
    auto child = shell("sleep 60 & echo \"pid $!\" >&2; echo done >&2");
    EXPECT_EQ(child->wait(), 0);
    const std::string tail = child->stderr_tail();
    ASSERT_NE(tail.find("done\n"), std::string::npos) << tail;
    const pid_t grandchild = static_cast<pid_t>(std::stol(tail.substr(tail.find("pid ") + 4)));
    // wait() returned with the writer still alive: it did not wait for the pipe's end.
    EXPECT_EQ(::kill(grandchild, 0), 0);
    ::kill(grandchild, SIGKILL);
}

TEST(StderrTail, AChildDroppedWhileRunningLeavesNoReaderBehind) {
    auto child = shell("echo started >&2; exec sleep 60");
    child->kill();
    child.reset();  // joins the reader; a detached or blocked one would hang or crash here
    SUCCEED();
}

TEST(StderrTail, OtherModesHaveNoTail) {
    for (StderrMode mode : {StderrMode::Discard, StderrMode::Capture}) {
        auto child = shell("echo x >&2", mode);
        child->wait();
        EXPECT_EQ(child->stderr_tail(), "");
    }
}

TEST(HowAChildEnded, TerminatingSignal) {
    const struct {
        std::string script;
        int code;
        std::optional<int> signal;
    } table[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"exit 137", 137, std::nullopt},  // a code that looks like a signal is still an exit
        {"kill -9 $$", 128 + 9, SIGKILL},
        {"kill -15 $$", 128 + 15, SIGTERM},
        {"kill -11 $$", 128 + 11, SIGSEGV},
    };
    for (const auto& r : table) {
        auto child = shell(r.script);
        EXPECT_EQ(child->wait(), r.code) << r.script;
        EXPECT_EQ(child->terminating_signal(), r.signal) << r.script;
    }
}

TEST(HowAChildEnded, NoSignalBeforeTheChildIsWaitedFor) {
    auto child = shell("exec sleep 60");
    EXPECT_EQ(child->terminating_signal(), std::nullopt);
    child->kill();
    child->wait();
    EXPECT_EQ(child->terminating_signal(), SIGKILL);
}

}  // namespace
