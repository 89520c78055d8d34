// How the real program ends when something other than the user ends it, and what it
// leaves: killed mid-conversion, its display connection cut mid-conversion, ended
// while a source never delivers a byte; and two copies at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "shell/single_instance.h"
#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/fake_desktop.h"
#include "tests/gui/support/private_screen.h"
#include "tests/gui/support/program_process.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

// The hidden partial outputs in folder.
std::vector<fs::path> partial_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().ends_with(".part.mp4")) out.push_back(it->path());
    }
    return out;
}

// Running processes whose command line mentions text.
std::vector<long> processes_mentioning(const std::string& text) {
    std::vector<long> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = read_text(it->path() / "cmdline");
        if (cmdline.find(text) != std::string::npos && process_running(std::stol(name))) out.push_back(std::stol(name));
    }
    return out;
}

// A program with a clip to convert on a screen of its own, its temp and state folders
// the test's.
struct Converting {
    TempDir tmp, state, media;
    fs::path clip;
    PrivateScreen screen{"1920x1080"};
    std::string display = std::getenv("DISPLAY");

    std::vector<std::string> env() const {
        return {"TMPDIR=" + tmp.path().string(), "XDG_STATE_HOME=" + state.path().string()};
    }
    std::string log() const { return read_text(log_of(tmp.path())); }

    // Starts the conversion with Enter once the page shows the clip: the pointer over a
    // quiet spot of the page gives it the keyboard. The partial file once it is written.
    std::optional<fs::path> start(Program& program) {
        if (!eventually([&] { return log().find("[open] choosing") != std::string::npos; }, std::chrono::seconds(60))) {
            return std::nullopt;
        }
        std::optional<fs::path> partial;
        eventually(
            [&] {
                if (auto found = partial_files(media.path()); !found.empty()) {
                    partial = found.front();
                    return true;
                }
                command_output("DISPLAY=" + display + " xdotool mousemove 1200 258 click 1 sleep 0.2 key Return sleep 1");
                return false;
            },
            std::chrono::seconds(90));
        (void)program;
        return partial;
    }
};

TEST(ProgramLifetime, KilledMidConversionItsFfmpegEndsAndTheNextStartRemovesThePartialFile) {
    Converting run;
    // Long enough to be caught converting.
    run.clip = make_clip(run.media / "clip.mp4", {.seconds = 60, .width = 320, .height = 240, .rate = "30"});
    std::optional<Program> program(std::in_place, run.env(), std::string(OVRI_BUILD_DIR) + "/ovripro-converter", nullptr,
                                   std::vector<std::string>{run.clip.string()});
    const auto partial = run.start(*program);
    ASSERT_TRUE(partial) << "the conversion never started\n" << run.log();
    const auto children = processes_mentioning(run.clip.string());
    ASSERT_FALSE(children.empty()) << "no ffmpeg reads the clip";

    kill(program->pid(), SIGKILL);
    program->wait_status();
    EXPECT_TRUE(eventually([&] { return processes_mentioning(run.clip.string()).empty(); }, std::chrono::seconds(10)))
        << "ffmpeg outlived the program";
    EXPECT_TRUE(fs::exists(*partial)) << "nothing was left to clean up";

    program.emplace(run.env());
    EXPECT_TRUE(eventually([&] { return !fs::exists(*partial); }, std::chrono::seconds(60)))
        << "the next start left the partial file\n" << run.log();
    // The file goes first, then its line.
    EXPECT_TRUE(eventually([&] { return run.log().find("[leftovers] removed " + partial->string()) != std::string::npos; }))
        << run.log();
}

TEST(ProgramLifetime, ADisplayConnectionCutMidConversionEndsItInOrder) {
    Converting run;
    run.clip = make_clip(run.media / "clip.mp4", {.seconds = 60, .width = 320, .height = 240, .rate = "30"});
    Program program(run.env(), std::string(OVRI_BUILD_DIR) + "/ovripro-converter", nullptr, {run.clip.string()});
    const auto partial = run.start(program);
    ASSERT_TRUE(partial) << "the conversion never started\n" << run.log();

    // What a crashed desktop session does to the program's connection.
    command_output("DISPLAY=" + run.display + " xdotool search --name '^OvriPro Converter$' windowkill");
    const auto status = program.ended_within(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "still running\n" << run.log();
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_NE(run.log().find("[exit] the display connection was lost"), std::string::npos) << run.log();
    EXPECT_TRUE(processes_mentioning(run.clip.string()).empty()) << "ffmpeg outlived the program";
    EXPECT_TRUE(partial_files(run.media.path()).empty()) << "the partial file stayed";
}

// A named pipe nobody writes to, handed over at launch; the program ends on SIGTERM
// with the reading cut short rather than waited out.
TEST(ProgramLifetime, ASourceThatNeverDeliversDoesNotHoldUpTheEnd) {
    TempDir tmp, state, media;
    const fs::path fifo = media / "stalled.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Program program({"TMPDIR=" + tmp.path().string(), "XDG_STATE_HOME=" + state.path().string()},
                    std::string(OVRI_BUILD_DIR) + "/ovripro-converter", nullptr, {fifo.string()});
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("[open] choosing") != std::string::npos; },
                           std::chrono::seconds(60)));
    kill(program.pid(), SIGTERM);
    const auto began = std::chrono::steady_clock::now();
    const auto status = program.ended_within(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "still running";
    RecordProperty("seconds_to_end",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_NE(read_text(log_of(tmp.path())).find("[open] reading cut short: " + nlohmann::json(fifo.string()).dump()),
              std::string::npos)
        << read_text(log_of(tmp.path()));
}

// The desktop's notification service, answering from a thread of its own while the
// test waits for a launch to end.
class DesktopOnItsOwnThread {
public:
    explicit DesktopOnItsOwnThread(const std::string& address) : context_(g_main_context_new()) {
        // Its calls are answered in the context that was the default when it was made.
        g_main_context_push_thread_default(context_);
        services_ = std::make_unique<FakeDesktopServices>(address);
        g_main_context_pop_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        answering_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~DesktopOnItsOwnThread() {
        // Queued in the loop's own context, so a quit before the loop runs is not lost.
        g_main_context_invoke(context_, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        answering_.join();
        services_.reset();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    FakeDesktopServices& services() { return *services_; }

private:
    GMainContext* context_;
    GMainLoop* loop_ = nullptr;
    std::unique_ptr<FakeDesktopServices> services_;
    std::thread answering_;
};

// A first copy that is frozen: a second launch says so after a few seconds instead of
// waiting for D-Bus's 25 s, on standard error and, for a launch from a desktop menu,
// in a desktop notification.
TEST(ProgramLifetime, ASecondLaunchTellsOfAFrozenFirstCopy) {
    TempDir tmp, other_tmp;
    PrivateSessionBus bus;
    DesktopOnItsOwnThread desktop(bus.address());
    const std::string exe = std::string(OVRI_BUILD_DIR) + "/ovripro-converter";
    Program first({"TMPDIR=" + tmp.path().string()}, exe, &bus);
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)));
    kill(first.pid(), SIGSTOP);
    const std::string cmd = "DBUS_SESSION_BUS_ADDRESS='" + bus.address() + "' TMPDIR='" + other_tmp.path().string() +
                            "' '" + exe + "' 2>&1";
    std::string out;
    int status = -1;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) out += buf;
        status = pclose(f);
    }
    kill(first.pid(), SIGCONT);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("the copy of the program already running is not answering"), std::string::npos) << out;
    // The launch waits for the desktop to take the notification before it ends.
    const auto notices = desktop.services().notifications();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, "OvriPro Converter is not answering");
    EXPECT_EQ(notices[0].body, "The copy already running is not answering. End it, then try again.");
    EXPECT_EQ(notices[0].desktop_entry, APP_ID);
}

// Two copies that cannot know of each other (each on a session bus of its own) share
// the log: the second appends to it.
TEST(ProgramLifetime, ASecondCopyAppendsToTheLogInsteadOfEmptyingIt) {
    TempDir tmp;
    Program first({"TMPDIR=" + tmp.path().string()});
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("drop listener registered") != std::string::npos; },
                           std::chrono::seconds(60)));
    const std::string before = read_text(log_of(tmp.path()));
    Program second({"TMPDIR=" + tmp.path().string()});
    ASSERT_TRUE(eventually([&] { return read_text(log_of(tmp.path())).find("[log] another copy is running") != std::string::npos; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(read_text(log_of(tmp.path())).rfind(before, 0), 0u) << "the second copy emptied the log";
}

}  // namespace
}  // namespace ovri::test
