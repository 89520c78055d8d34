// The journal of partial files: its lines, what a copy lists while it runs, and what
// the next start removes of a copy that no longer runs.
#include "engine/partial_journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/platform/process_identity.h"
#include "util/path_text.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// A copy of this program that started at another moment: one that no longer runs.
ProcessStamp ended_copy() {
    ProcessStamp stamp = own_process_stamp();
    // The pid stays that of this live process and only the start moment differs, so a check that
    // looked at the pid alone would take this stamp for a running copy.
    stamp.started += 1;
    return stamp;
}

// Reads in binary so that a stray carriage return stays visible. Each line comes back without its
// newline, and a file that is missing gives an empty vector.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(ProcessStamp, TellsThisProcessFromOneThatStartedAtAnotherMoment) {
    const ProcessStamp own = own_process_stamp();
    EXPECT_TRUE(process_still_running(own));
    EXPECT_FALSE(process_still_running(ended_copy()));
    const auto back = ProcessStamp::from_text(own.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, own.pid);
    EXPECT_EQ(back->started, own.started);
    // Each text breaks the form of two numbers joined by one dash: a part is absent, not a number,
    // or one too many. The last has a first number that doesn't fit in 32 bits.
    for (const char* bad : {"", "-", "12", "12-", "-12", "a-1", "1-b", "1-2-3", "99999999999-1"}) {
        EXPECT_FALSE(ProcessStamp::from_text(bad)) << bad;
    }
}

TEST(PartialJournal, LinesKeepEveryByteOfThePath) {
    test::TempDir dir;
    for (const std::string name : {"plain.part.mp4", "with space and %41 percent.mp4", "line\nbreak.mp4",
                                   "return\rchar.mp4", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.mp4"}) {
#ifdef _WIN32
        if (name.find_first_of("\r\n") != std::string::npos) continue;  // not in Windows names
#endif
        SCOPED_TRACE(name);
        const fs::path path = dir.path() / path_from_utf8(name);
        for (bool waiting : {false, true}) {
            const std::string line = journal_line(path, waiting);
            ASSERT_EQ(line.back(), '\n');
            // The first newline must also be the last character. A name such as "line\nbreak.mp4"
            // would otherwise split its entry in two when the list is read line by line.
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per entry";
            EXPECT_EQ(line.find('\r'), std::string::npos);
            // The reader takes a line without its newline, so the last character is cut off first.
            const auto back = read_journal_line(line.substr(0, line.size() - 1));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->first, path);
            EXPECT_EQ(back->second, waiting);
        }
    }
    // A full path, so that the lines built from it below are refused for their first word or for
    // the broken escape "%zz", not for the path.
    const std::string whole = utf8_from_path(dir.path() / "x");
    for (const std::string& bad : {std::string("open relative/x"), "keep " + whole, "open " + whole + "%zz",
                                  std::string("open "), std::string("open")}) {
        EXPECT_FALSE(read_journal_line(bad)) << bad;
    }
}

TEST(PartialJournal, ListsWhatIsMadeUntilItIsCommittedOrRemoved) {
    test::TempDir state, work;
    PartialJournal journal(state.path(), own_process_stamp());
    const fs::path a = work / ".a.1234.part.mp4";
    const fs::path b = work / "ovri_pv_x";
    journal.record(a);
    journal.record(b);
    ASSERT_TRUE(fs::exists(journal.list_file()));
    EXPECT_EQ(lines_of(journal.list_file()).size(), 2u);
    journal.forget(a);  // committed: renamed to the output
    // Entries of paths just recorded carry the false flag. The newline is cut from the expected
    // line because lines_of drops it too.
    EXPECT_EQ(lines_of(journal.list_file()), std::vector<std::string>{journal_line(b, false).substr(0, journal_line(b, false).size() - 1)});
    // The entry becomes a folder with a file in a subfolder, so remove has to take away a whole
    // tree as well as strike the entry.
    fs::create_directories(b / "inside");
    std::ofstream(b / "inside" / "f.jpg") << "x";
    EXPECT_TRUE(journal.remove(b));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(fs::exists(journal.list_file())) << "an empty journal leaves no file";
}

TEST(PartialJournal, TheNextStartRemovesWhatACopyThatEndedListedAndLeavesRunningCopiesAlone) {
    test::TempDir state, work;
    const fs::path partial = work / ".clip_ovri_60fps.0badf00d.part.mp4";
    const fs::path scratch = work / "ovri_pv_abc";
    const fs::path in_use = work / ".other.12345678.part.mp4";
    {
        // The killed copy wrote its entries down and never struck them out.
        PartialJournal killed(state.path(), ended_copy());
        killed.record(partial);
        killed.record(scratch);
        // Nothing is ever created at this path. It must turn up neither among the removed paths
        // nor among the failed ones.
        killed.record(work / "never made");
    }
    std::ofstream(partial) << "half a video";
    fs::create_directories(scratch);
    std::ofstream(scratch / "f001.jpg") << "frame";
    // A copy that still runs (this process) owns its own entries.
    PartialJournal running(state.path(), own_process_stamp());
    running.record(in_use);
    std::ofstream(in_use) << "being written";

    // A third stamp, different from both others, so neither existing list belongs to this journal.
    PartialJournal next(state.path(), ProcessStamp{own_process_stamp().pid + 1, 7});
    const auto done = next.remove_unowned();
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_TRUE(fs::exists(in_use));
    std::vector<fs::path> removed = done.removed;
    // Both lists are sorted before they are compared, so the test doesn't depend on the order of
    // removal.
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> want{partial, scratch};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(removed, want) << "only what was there is reported";
    EXPECT_TRUE(done.failed.empty());
    std::vector<std::string> lists;
    for (const auto& e : fs::directory_iterator(state.path())) lists.push_back(utf8_from_path(e.path().filename()));
    // The ended copy's list is gone once its entries are dealt with, and the third journal
    // recorded nothing, so only the running copy's list is left.
    EXPECT_EQ(lists, std::vector<std::string>{own_process_stamp().text() + ".list"});
    running.remove_all();
    EXPECT_FALSE(fs::exists(in_use));
}
