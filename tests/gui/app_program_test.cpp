// The real program as the user starts it: its log, its fault dump, a temp folder it
// cannot write to, and its placement on screens of several sizes (each on its own
// virtual X server, so the screen size is the test's choice).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <optional>
#include <thread>

#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/private_screen.h"
#include "tests/gui/support/program_process.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

TEST(AppProgram, LogIsEmptiedAtStartAndTakesStandardErrorAtOnce) {
    TempDir tmp;
    // The program has not run yet, so the test makes the log's folder itself; without it the old
    // log could not be written.
    fs::create_directories(log_of(tmp.path()).parent_path());
    fs::permissions(log_of(tmp.path()).parent_path(), fs::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the old line is on disk before
    // the program starts.
    std::ofstream(log_of(tmp.path())) << "line of the previous run\n";
    Program program({"TMPDIR=" + tmp.path().string()});
    // The drop wiring writes to standard error once the page has loaded; the
    // program is still running when its lines are read.
    EXPECT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("[dnd] drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)))
        << read_text(log_of(tmp.path()));
    // Looked at only after the wait above: by then the program has written its own lines, so the
    // old one had its chance to go.
    EXPECT_EQ(read_text(log_of(tmp.path())).find("previous run"), std::string::npos);
    // Signal 0 delivers nothing; kill returns 0 if the process exists.
    EXPECT_EQ(kill(program.pid(), 0), 0) << "the program ended early";
}

TEST(AppProgram, FatalSignalWritesTheThreadsStacksAndStillKillsTheProcess) {
    TempDir tmp;
    Program program({"TMPDIR=" + tmp.path().string()});
    // The signal must meet a program that is already up, with its helper threads running, or the
    // count of stacks below would mean little.
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("[dnd]") != std::string::npos; },
                           std::chrono::seconds(60)));
    kill(program.pid(), SIGSEGV);
    int status = program.wait_status();
    // Writing the dump must not turn the crash into an ordinary exit: the parent still has to see
    // death by SIGSEGV.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string log = read_text(log_of(tmp.path()));
    EXPECT_NE(log.find("Fatal signal 11 (SIGSEGV)"), std::string::npos) << log;
    EXPECT_NE(log.find("(faulting thread):\n"), std::string::npos) << log;
    size_t threads = 0;
    // The needle begins with a newline, so only headings at the start of a line count; searching
    // on from at + 1 finds the next one instead of the same one again.
    for (size_t at = log.find("\nThread "); at != std::string::npos; at = log.find("\nThread ", at + 1)) ++threads;
    EXPECT_GE(threads, 3u) << "the GTK/GIO helper threads' stacks are missing:\n" << log;
    EXPECT_NE(log.find("ovripro-converter("), std::string::npos) << "no frame of the program itself:\n" << log;
}

// Both launches share one session bus, through which the second finds the first. The second must
// end with status 0, its file must show up in the first copy's log, and there must still be one
// window.
TEST(AppProgram, ASecondLaunchHandsOverToTheRunningCopyWithItsFile) {
    TempDir tmp;
    TempDir media;
    const fs::path first_clip = make_clip(media / "first.mp4");
    fs::create_directories(media / "other");
    // The name given to the second launch exists only in this subfolder, so it resolves only
    // against the folder that launch starts in, not against the first copy's. The space in it
    // shows that the name is handed over in one piece.
    const fs::path second_clip = make_clip(media / "other" / "second clip.mp4");
    PrivateScreen screen("1920x1080");
    // Read after the private screen is made, so that xdotool below searches the same display the
    // program opens its window on.
    const std::string display = std::getenv("DISPLAY");
    PrivateSessionBus bus;
    const std::string exe = std::string(OVRI_BUILD_DIR) + "/ovripro-converter";
    // Relative names from the folders the launches start in, as a file manager passes them.
    Program first({"TMPDIR=" + tmp.path().string()}, exe, &bus, {"first.mp4"}, media.path());
    // The log writes the path as a JSON string, so the expected text is quoted and escaped the
    // same way.
    const std::string chose_first = "[open] choosing " + nlohmann::json(first_clip.string()).dump();
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find(chose_first) != std::string::npos; },
                           std::chrono::seconds(60)))
        << read_text(log_of(tmp.path()));
    const std::string log_before = read_text(log_of(tmp.path()));

    Program second({"TMPDIR=" + tmp.path().string()}, exe, &bus, {"second clip.mp4"}, media / "other");
    auto status = second.ended_within(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "the second copy kept running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string chose_second = "[open] choosing " + nlohmann::json(second_clip.string()).dump();
    // The first copy may act on the file only after the second has ended, so this waits rather
    // than reading the log once.
    EXPECT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find(chose_second) != std::string::npos; }))
        << read_text(log_of(tmp.path()));

    std::istringstream windows(command_output("DISPLAY=" + display + " xdotool search --name '^OvriPro Converter$'"));
    int count = 0;
    // xdotool prints one window id a line; empty lines are not counted, so no match gives 0.
    for (std::string line; std::getline(windows, line);) count += !line.empty();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kill(first.pid(), 0), 0) << "the first copy ended";
    // rfind from position 0 matches only at the very start: the old log must be a prefix of the
    // new one, which allows lines to be added but none to be lost.
    EXPECT_EQ(read_text(log_of(tmp.path())).rfind(log_before, 0), 0u) << "the second copy emptied the log";
}

TEST(AppProgram, VersionAndHelpPrintAndEndWithoutTouchingTheRunningCopy) {
    TempDir tmp;
    PrivateSessionBus bus;
    const std::string exe = std::string(OVRI_BUILD_DIR) + "/ovripro-converter";
    Program running({"TMPDIR=" + tmp.path().string()}, exe, &bus);
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)));
    const std::string log_before = read_text(log_of(tmp.path()));
    struct Case {
        std::string args;
        int status;
        std::string output;  // standard output, then standard error
    } cases[] = {
        {"--version", 0, std::string("ovripro-converter ") + OVRI_VERSION + "\n"},
        {"--help", 0, "Usage: ovripro-converter [FILE]\n"},
        {"-h", 0, "Usage: ovripro-converter [FILE]\n"},
        {"--frobnicate", 2, "ovripro-converter: unknown option '--frobnicate'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A temp folder of its own for each launch, so that a log set up by it can be told from
        // the running copy's. The bus is the shared one, so the running copy is within reach.
        TempDir own_tmp;
        const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' TMPDIR='" + own_tmp.path().string() +
                                "' '" + exe + "' " + c.args + " 2>&1";
        std::string out;
        // Stays -1 if popen fails; WIFEXITED is false for that value, so the assertion below stops
        // the test.
        int status = -1;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, f)) out += buf;
            status = pclose(f);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // Only the beginning is compared, so the help text may go on after its usage line.
        EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
        EXPECT_FALSE(fs::exists(own_tmp / ("ovri-" + std::to_string(getuid())))) << "it set up a log";
    }
    EXPECT_EQ(read_text(log_of(tmp.path())).rfind(log_before, 0), 0u) << "the log was emptied";
    EXPECT_EQ(kill(running.pid(), 0), 0);
}

// With --convert the program must do the work itself, although a copy with a window is reachable
// on the same bus. The log shows whether the file went to that window instead.
TEST(AppProgram, AConversionWithoutAWindowRunsBesideTheWindowAndHandsNothingOver) {
    TempDir tmp;
    TempDir media;
    const fs::path clip = make_clip(media / "clip.mp4");
    PrivateSessionBus bus;
    const std::string exe = std::string(OVRI_BUILD_DIR) + "/ovripro-converter";
    Program running({"TMPDIR=" + tmp.path().string()}, exe, &bus);
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)));
    const std::string log_before = read_text(log_of(tmp.path()));
    // The same session bus, display and temp folder as the window's.
    const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' TMPDIR='" + tmp.path().string() + "' '" +
                            exe + "' --convert --no-smooth '" + clip.string() + "' 2>/dev/null";
    std::string out;
    int status = -1;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f)) out += buf;
        status = pclose(f);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // Standard error is discarded by the command, so the output must be exactly the path of the
    // result and a newline. The folder is made canonical because the expected path has its
    // symbolic links resolved.
    EXPECT_EQ(out, (fs::canonical(media.path()) / "clip_ovri_60fps.mp4").string() + "\n");
    const std::string log = read_text(log_of(tmp.path()));
    EXPECT_EQ(log.rfind(log_before, 0), 0u) << "the log was emptied";
    // The running copy was started without a file, so any such line could come only from a
    // hand-over.
    EXPECT_EQ(log.find("[open] choosing"), std::string::npos) << "the file went to the window:\n" << log;
    EXPECT_EQ(kill(running.pid(), 0), 0);
}

TEST(AppProgram, EndsInOrderOnTerminationSignals) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir tmp;
        Program program({"TMPDIR=" + tmp.path().string()});
        // A signal sent before the program is up would test the start, not the orderly end.
        ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                               std::chrono::seconds(60)));
        kill(program.pid(), sig);
        auto status = program.ended_within(std::chrono::seconds(30));
        ASSERT_TRUE(status) << "still running";
        // An exit with status 0 shows the signal was handled; left to its default action, each of
        // the three would kill the process and WIFEXITED would be false.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    }
}

TEST(AppProgram, StartsWhenTheTempFolderCannotBeWritten) {
    // /proc refuses new folders even to root, unlike a folder with mode 0555.
    Program program({"TMPDIR=/proc"});
    // With no writable temp folder there is no log to wait for, so the window itself is the sign
    // of a start; its geometry stays empty until it exists.
    EXPECT_TRUE(eventually([] { return !window_geometry(getenv("DISPLAY")).empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(kill(program.pid(), 0), 0) << "the program ended";
}

// At 1920x1080 the 1120x720 window is centred at (1920 - 1120) / 2 = 400 and (1080 - 720) / 2 =
// 180. At 1024x768 it narrows to the screen's width, and at 999x600 its height stops at the
// minimum of 640, with the corner held at 0.
TEST(AppProgram, IsCentredOnThePrimaryScreenAndKeptOnItOnceShown) {
    struct Case {
        std::string screen;
        std::string shown_at;  // "x y w h" once shown
    };
    for (const Case& c : {Case{"1920x1080", "400 180 1120 720 "}, Case{"1024x768", "0 24 1024 720 "},
                          Case{"999x600", "0 0 999 640 "}}) {
        SCOPED_TRACE(c.screen);
        TempDir tmp;
        // The program beside a page of ours that, unlike the real one, does not
        // re-place the window itself, so what is seen is the "shown" centring.
        TempDir app;
        // The copied binary takes its page from the webui folder beside it, so both must lie in
        // the same folder.
        fs::copy_file(std::string(OVRI_BUILD_DIR) + "/ovripro-converter", app / "ovripro-converter");
        fs::create_directories(app / "webui");
        fs::copy_file(test_page("toolkit_page.html"), app / "webui" / "index.html");
        PrivateScreen screen(c.screen);
        const std::string display = std::getenv("DISPLAY");
        {
            Program program({"TMPDIR=" + tmp.path().string()}, (app / "ovripro-converter").string());
            std::string geometry;
            // The assignment keeps the latest geometry for the failure message. The expected
            // strings end in a space because each number is followed by one.
            EXPECT_TRUE(eventually([&] { return (geometry = window_geometry(display)) == c.shown_at; },
                                   std::chrono::seconds(60)))
                << "last seen: " << geometry;
        }
    }
}

}  // namespace
}  // namespace ovri::test

namespace ovri::test {
namespace {

// Presses the primary button at (x, y) of the screen, moves by (dx, dy) in steps, releases.
void drag(const std::string& display, int x, int y, int dx, int dy) {
    std::string steps;
    for (int s = 1; s <= 10; ++s) {
        // Multiplying before dividing keeps the steps even in integers: a dx of 100 gives offsets
        // 10, 20 and so on, and the tenth step lands exactly on x + dx.
        steps += " mousemove " + std::to_string(x + dx * s / 10) + " " + std::to_string(y + dy * s / 10) + " sleep 0.03";
    }
    // Everything goes to a single xdotool call, so the press, the moves and the release follow in
    // order with only the given pauses between them.
    command_output("DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                   " sleep 0.2 mousedown 1 sleep 0.2" + steps + " sleep 0.2 mouseup 1 sleep 0.3");
}

TEST(AppProgram, TheTitleBarMovesTheFramelessWindowAndThePageElsewhereDoesNot) {
    TempDir tmp;
    PrivateScreen screen("1920x1080");  // a pointer of its own, away from other window tests
    const std::string display = std::getenv("DISPLAY");
    Program program({"TMPDIR=" + tmp.path().string()});
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)));
    // The drag below uses screen coordinates worked out from this position, so the window must
    // have settled there first.
    ASSERT_TRUE(eventually([&] { return window_geometry(display) == "400 180 1120 720 "; }, std::chrono::seconds(30)));

    drag(display, 400 + 500, 180 + 20, 100, 80);  // an empty spot of the title bar
    // The window follows the pointer by the same distance: 400 + 100 = 500 and 180 + 80 = 260, its
    // size unchanged.
    EXPECT_TRUE(eventually([&] { return window_geometry(display) == "500 260 1120 720 "; }, std::chrono::seconds(10)))
        << window_geometry(display);

    // Counted from the corner the first drag left the window at, so the press lands at (800, 78)
    // within it.
    drag(display, 500 + 800, 260 + 78, 100, 80);  // the settings panel's heading: page, not title bar
    // A fixed wait, since the geometry already has the expected value: polling for it would
    // succeed at once and miss a window that moves late.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(window_geometry(display), "500 260 1120 720 ");
}

}  // namespace
}  // namespace ovri::test
