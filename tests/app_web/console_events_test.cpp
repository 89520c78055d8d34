// The engine's events on the console: what a log gets (a few plain lines per file),
// what a terminal gets (one line rewritten in place), and the job's end handed over.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app_web/console_events.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

// What the events wrote to their stream.
class Written {
public:
    Written() : file_(std::tmpfile()) {}
    ~Written() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    std::string text() {
        // The events write through this same stream, so its position is at the end of their text;
        // it is flushed and taken back to the start before reading.
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        return out;
    }

private:
    std::FILE* file_;
};

TEST(ConsoleEvents, ALogGetsALineAtEachWholeFivePercentAndEachNewStage) {
    Written out;
    ConsoleEvents events(out.file(), false, 80);
    events.begin_file("[1/2] clip.mov");
    events.progress({3, false, "Encoding", "Preparing"});
    // About 135 calls, 0.7 apart, so most of them fall within a step already written and must add
    // no line. The step at 10 is first passed by 10.6, which is logged as 10%.
    for (double p = 5; p <= 99; p += 0.7) events.progress({p, true, "Encoding", ""});
    events.progress({99, true, "Encoding", ""});
    events.end_file();
    const std::string text = out.text();
    EXPECT_EQ(text.rfind("[1/2] clip.mov: Reading\n"
                         "[1/2] clip.mov: Encoding 3% \u00b7 Preparing\n"
                         "[1/2] clip.mov: Encoding 5%\n"
                         "[1/2] clip.mov: Encoding 10%\n",
                         0),
              0u)
        << text;
    // Two lines for Reading and Preparing, then one for each of 5, 10, ... 95, which makes 19; the
    // closing 99 starts no new step.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 19) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ConsoleEvents, ATerminalGetsOneLineRewrittenInPlaceThatANameCannotWrap) {
    Written out;
    ConsoleEvents events(out.file(), true, 40);
    events.begin_file("[1/1] a.mov");
    events.progress({42.46, true, "Encoding", ""});
    events.end_file();
    // Each rewrite starts with a carriage return and ends with the code that erases the rest of
    // the line, so a shorter text leaves no remains. 42.46 is cut to 42.4, not rounded up.
    EXPECT_EQ(out.text(), "\r[1/1] a.mov: Reading\033[K\r[1/1] a.mov: Encoding 42.4%\033[K\r\033[K");

    Written narrow;
    ConsoleEvents long_name(narrow.file(), true, 40);
    long_name.begin_file("[1/1] a very long file name of a holiday clip \u00e9t\u00e9.mov");
    long_name.progress({7, false, "Encoding", ""});
    const std::string text = narrow.text();
    const std::string last = text.substr(text.rfind('\r') + 1);
    // The name is shortened and the stage kept whole: 26 columns up to the ellipsis and 13 for the
    // rest make 39 of the 40.
    EXPECT_EQ(last, "[1/1] a very long file na\u2026: Encoding 7%\033[K");
}

TEST(ConsoleEvents, TheJobsEndReachesTheOneWaitingForIt) {
    Written out;
    ConsoleEvents events(out.file(), false, 80);
    // Announced before the thread starts, as job_ended may run before wait_for_job_end is reached;
    // the ending must arrive in either order.
    events.expect_job();
    std::thread job([&] { events.job_ended({JobEnd::failed, "Encode failed", "No video stream in this file"}); });
    const auto ending = events.wait_for_job_end();
    job.join();
    EXPECT_EQ(ending.end, JobEnd::failed);
    EXPECT_EQ(ending.note, "No video stream in this file");
}

TEST(ConsoleEvents, TextsFitTheTerminalBetweenCharacters) {
    // Width counts characters, not bytes, and the ellipsis takes one column of its own. No columns
    // give an empty text without an ellipsis.
    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "ab\u2026"},
        {"\u00e9t\u00e9s", 3, "\u00e9t\u2026"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_to_columns(c.text, c.columns), c.fitted) << c.text;
}

}  // namespace
}  // namespace ovri::test
