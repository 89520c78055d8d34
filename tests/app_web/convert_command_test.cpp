// The real program's --convert as a script runs it: no display, no session bus, real
// ffmpeg on generated clips; its exit status, its result lines and the files it leaves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/test_support.h"

// Starts the built program as a child process for each case and compares what a calling script
// would see with what is expected. A ConvertRun builds the child's environment from environ,
// forks, and sends both outputs to files in its own temp folder; wait then polls for the exit
// status, and only after it are out, err and the media folder complete enough to check. The
// helpers list a folder, look for leftover processes and probe a finished output. Each test makes
// its own media folder, so the exact list of names in it can be checked.
extern char** environ;

namespace ovri::test {
namespace {

// Has to be an absolute path, since the child changes its folder before execve.
const std::string PROGRAM = std::string(OVRI_BUILD_DIR) + "/ovripro-converter";

// The program started with args in folder, with none of the variables that lead to a
// display or a session bus; its own temp and state folders; standard output and error
// to files. Killed at the end of the scope if still running.
class ConvertRun {
public:
    // Returns as soon as the child is forked, without waiting for it. A child that could not be
    // set up or started shows only later, as status 126 or 127 from wait.
    ConvertRun(std::vector<std::string> args, const fs::path& folder) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // An entry without an equals sign counts as a name in full, because substr then runs
            // to the end.
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "DBUS_SESSION_BUS_ADDRESS" ||
                name == "XDG_RUNTIME_DIR" || name == "TMPDIR" || name == "XDG_STATE_HOME")
                continue;
            env.push_back(entry);
        }
        // The inherited values were left out above, so each of these names appears once in the
        // child's environment.
        env.push_back("TMPDIR=" + (home_ / "tmp").string());
        env.push_back("XDG_STATE_HOME=" + state().string());
        fs::create_directories(home_ / "tmp");
        args.insert(args.begin(), PROGRAM);
        // Everything the child needs is made before fork: the parent has threads.
        std::vector<char*> argv, envp;
        // The pointers lead into the strings of args and env, so neither vector may change from
        // here until the child has called execve.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = (home_ / "stdout").string(), err = (home_ / "stderr").string();
        pid_ = fork();
        if (pid_ == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The outputs are opened before this, though their paths do not depend on the folder;
            // the sources named in args do, once chdir has run. _exit ends the child without
            // running the exit handlers or flushing the stream buffers it copied from the test
            // process.
            if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(folder.c_str()) != 0) _exit(126);
            execve(PROGRAM.c_str(), argv.data(), envp.data());
            // Reached only when execve failed, as it does not return otherwise. The value lies
            // apart from the 0, 1 and 2 the tests expect of the program.
            _exit(127);
        }
    }
    ~ConvertRun() {
        // Only a child that wait has not collected is left here. Waiting after the kill leaves no
        // zombie, and the child is gone before home_ is removed, since members are destroyed after
        // this body.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status once it has ended within limit (a guard against a hang, not a
    // measure); nullopt when it still runs.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(600)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        // With WNOHANG the call gives 0 while the child runs and its pid once it has ended, which
        // also collects it.
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            // pid_ is kept, so the destructor still kills the child, and wait may be called again.
            if (std::chrono::steady_clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The system may give a collected pid to another process, so the destructor must not
        // signal it.
        pid_ = -1;
        // Exit statuses end at 255, so this cannot be mistaken for one: death by SIGTERM, which is
        // 15, gives 1015.
        if (!WIFEXITED(status)) return 1000 + status;  // a signal ended it
        return WEXITSTATUS(status);
    }
    std::string out() const { return read_text(home_ / "stdout"); }
    std::string err() const { return read_text(home_ / "stderr"); }
    std::vector<std::string> out_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out());
        // The newline that ends the output adds no empty line, while a last line without one still
        // counts.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path state() const { return home_ / "state"; }

private:
    TempDir home_;
    pid_t pid_ = -1;
};

// The names in folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the exact comparisons in the tests need the
    // names sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// How many running processes name folder in their command line (the program's children).
int processes_naming(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string cmdline = read_text(entry.path() / "cmdline");
        // Adds 1 for a match and 0 otherwise. The text sought is the folder's path as given, so a
        // process that was handed only relative names is not counted.
        count += cmdline.find(folder.string()) != std::string::npos;
    }
    return count;
}

// The frame rate, codec and container of a finished output.
struct Made {
    double fps = 0;
    std::string codec;
    std::string format;
};
Made made(const fs::path& file) {
    const auto probe = probe_json(file);
    const auto video = stream_of(probe, "video");
    // A missing field falls back to a zero rate or an empty text, so it shows as a failed
    // expectation in the test rather than as an exception.
    return {rate_value(video.value("avg_frame_rate", "0/1")), video.value("codec_name", ""),
            probe["format"].value("format_name", "")};
}

TEST(ConvertCommand, ConvertsEachFileInTurnAndNamesTheOneThatIsNoVideo) {
    TempDir media;
    const fs::path first = make_clip(media / "first clip.mp4");
    // The quotes, the space and the accented letters must come through to the output's name and
    // the result line unchanged.
    const fs::path second = make_clip(media / "b's \"clip\" \u00e9t\u00e9.mov", {.seconds = 1.0, .rate = "25"});
    std::ofstream(media / "notes.txt") << "not a video\n";

    fs::create_directory(media / "folder");
    // The three bad names stand between two good ones, so the last output shows that a failure
    // does not end the run.
    ConvertRun run({"--convert", "--fps", "120", "--codec", "h265", "--no-ai", "first clip.mp4", "notes.txt",
                    "missing.mp4", "folder", second.filename().string()},
                   media.path());
    // The program's lines carry resolved paths, while the temp folder's own path may lead through
    // a symbolic link.
    const fs::path here = fs::canonical(media.path());
    const auto status = run.wait();
    ASSERT_TRUE(status) << "still running";
    // One failed file is enough for status 1, even though two others were converted.
    EXPECT_EQ(*status, 1) << run.err();
    const std::string first_out = (here / "first clip_ovri_120fps.mp4").string();
    const std::string second_out = (here / "b's \"clip\" \u00e9t\u00e9_ovri_120fps.mp4").string();
    // Standard output has one line per argument in the order given: the output's path alone, or
    // the source's path with the reason it failed.
    EXPECT_EQ(run.out_lines(), (std::vector<std::string>{first_out,
                                                         (here / "notes.txt").string() +
                                                             ": This file cannot be read as a video",
                                                         (here / "missing.mp4").string() + ": No such file",
                                                         (here / "folder").string() +
                                                             ": This is a folder, not a video",
                                                         second_out}))
        << run.err();
    for (const auto& out : {first_out, second_out}) {
        SCOPED_TRACE(out);
        ASSERT_TRUE(fs::is_regular_file(out));
        const Made m = made(out);
        EXPECT_NEAR(m.fps, 120, 0.01);
        // ffprobe reports the codec asked for as h265 under the name hevc.
        EXPECT_EQ(m.codec, "hevc");
        // For this container ffprobe gives a list of names separated by commas, so mp4 is looked
        // for within it.
        EXPECT_NE(m.format.find("mp4"), std::string::npos) << m.format;
    }
    // Progress as plain lines (standard error is a file here), a few per file.
    const std::string err = run.err();
    EXPECT_NE(err.find("[1/5] first clip.mp4: Encoding"), std::string::npos) << err;
    // The number is the place on the command line, so the files that failed are counted too.
    EXPECT_NE(err.find("[5/5] " + second.filename().string() + ": Encoding"), std::string::npos) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 3 * 30) << err;
    // Nothing but the sources and the outputs is left, and no list of partial files.
    EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"b's \"clip\" \u00e9t\u00e9.mov",
                                                                "b's \"clip\" \u00e9t\u00e9_ovri_120fps.mp4",
                                                                "first clip.mp4", "first clip_ovri_120fps.mp4",
                                                                "folder", "notes.txt"}));
    const fs::path journal = run.state() / "ovripro-converter" / "partial";
    // Either state will do: a journal folder that was not made, or one with nothing left in it.
    EXPECT_TRUE(!fs::exists(journal) || fs::is_empty(journal));
}

TEST(ConvertCommand, AnOutputThatExistsIsKeptUnlessOverwriteIsGiven) {
    TempDir media;
    make_clip(media / "clip.mp4");
    const fs::path here = fs::canonical(media.path());
    const fs::path out = here / "clip_ovri_60fps.mp4";
    // A text that is no video tells an untouched file from a new output at once.
    std::ofstream(out) << "an earlier output";

    ConvertRun kept({"--convert", "--no-smooth", "clip.mp4"}, media.path());
    // A run that does not end within the limit gives nullopt, which differs from 1 and so fails
    // here too.
    ASSERT_EQ(kept.wait(), 1) << kept.err();
    EXPECT_EQ(kept.out_lines(), std::vector<std::string>{(here / "clip.mp4").string() + ": " + out.string() +
                                                         " exists already (--overwrite replaces it)"});
    EXPECT_EQ(read_text(out), "an earlier output");

    // Started in the root folder with a full path, so the output has to land beside its source and
    // not in the current folder. Neither rate nor codec is given; the checks below expect 60 and
    // h264.
    ConvertRun replaced({"--convert", "--no-smooth", "--overwrite", (here / "clip.mp4").string()}, "/");
    ASSERT_EQ(replaced.wait(), 0) << replaced.err();
    EXPECT_EQ(replaced.out_lines(), std::vector<std::string>{out.string()});
    const Made m = made(out);
    EXPECT_NEAR(m.fps, 60, 0.01);
    EXPECT_EQ(m.codec, "h264");

    // Two sources of one name: the second would replace what the first just made.
    make_clip(media / "clip.mov", {.seconds = 2.0});
    ConvertRun clash({"--convert", "--no-smooth", "--overwrite", "clip.mp4", "clip.mov"}, media.path());
    ASSERT_EQ(clash.wait(), 1) << clash.err();
    // The option covers outputs from before the run, not one the same run has just made, so the
    // second source is refused and its line names the first.
    EXPECT_EQ(clash.out_lines(), (std::vector<std::string>{out.string(), (here / "clip.mov").string() + ": " +
                                                                             out.string() + " was made from " +
                                                                             (here / "clip.mp4").string() +
                                                                             " in this run"}));
    // The second source lasts 2 seconds, so an output under 1.5 cannot have been made from it.
    EXPECT_LT(std::stod(probe_json(out)["format"].value("duration", "0")), 1.5) << "the second source's output";
}

TEST(ConvertCommand, SeveralRunsGoAtOnce) {
    TempDir media;
    std::vector<std::unique_ptr<ConvertRun>> runs;
    for (const std::string name : {"one.mp4", "two.mp4", "three.mp4"}) make_clip(media / name);
    for (const std::string name : {"one.mp4", "two.mp4", "three.mp4"})
        runs.push_back(std::make_unique<ConvertRun>(std::vector<std::string>{"--convert", name}, media.path()));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i]->wait(), 0) << runs[i]->err();
        // A second line would be a result that belongs to another run.
        EXPECT_EQ(runs[i]->out_lines().size(), 1u);
    }
    for (const std::string name : {"one", "two", "three"})
        EXPECT_NEAR(made(media / (name + "_ovri_60fps.mp4")).fps, 60, 0.01) << name;
}

TEST(ConvertCommand, AStopEndsTheFileBeingConvertedLeavesNothingAndSkipsTheRest) {
    // Each signal gets a new folder and a new run, so nothing left by the first can affect the
    // second.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir media;
        // Long enough to be still converting when the signal comes.
        make_clip(media / "long.mp4", {.seconds = 60, .width = 640, .height = 360});
        make_clip(media / "next.mp4");
        ConvertRun run({"--convert", "long.mp4", "next.mp4"}, media.path());
        const fs::path here = fs::canonical(media.path());
        // The hidden partial output shows that the encode is under way.
        const auto writing = [&] {
            for (const auto& name : names_in(media.path()))
                if (name.ends_with(".part.mp4")) return true;
            return false;
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!writing() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop also ends at its time limit, so the state is checked again before the signal is
        // sent.
        ASSERT_TRUE(writing()) << run.err();
        // The program was given only relative names, so its own command line does not count; a
        // match is a child that received a full path. This also shows that the later check for 0
        // has something to find.
        ASSERT_GT(processes_naming(here), 0) << "no ffmpeg to be seen";
        // The signal goes to the program alone, unlike Ctrl+C in a terminal, which reaches the
        // whole foreground group. Its children end only if the program sees to it.
        kill(run.pid(), sig);
        const auto status = run.wait(std::chrono::seconds(60));
        ASSERT_TRUE(status) << "still running after the stop";
        // An ordinary exit: death by the signal itself would give 1015 for SIGTERM or 1002 for
        // SIGINT.
        EXPECT_EQ(*status, 1);
        // The file that was not started gets a line too, so a script can account for each
        // argument.
        EXPECT_EQ(run.out_lines(),
                  (std::vector<std::string>{(here / "long.mp4").string() + ": Conversion stopped",
                                            (here / "next.mp4").string() + ": Not converted: the run was stopped"}));
        EXPECT_EQ(names_in(media.path()), (std::vector<std::string>{"long.mp4", "next.mp4"}));
        EXPECT_EQ(processes_naming(here), 0) << "a child of the program still runs";
        const fs::path journal = run.state() / "ovripro-converter" / "partial";
        EXPECT_TRUE(!fs::exists(journal) || fs::is_empty(journal));
    }
}

TEST(ConvertCommand, OutputFolderTakesTheOutputsUnderTheirUsualNames) {
    TempDir media, outputs;
    make_clip(media / "clip.mp4", {.seconds = 0.5});
    fs::create_directory(outputs / "it's here");
    const fs::path folder = fs::canonical(outputs / "it's here");
    // Given relative to the current folder, as FILE is.
    ConvertRun run({"--convert", "--no-smooth", "--output-folder", "../" + outputs.path().filename().string() + "/it's here",
                    "clip.mp4"},
                   media.path());
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.out_lines(), std::vector<std::string>{(folder / "clip_ovri_60fps.mp4").string()});
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"clip_ovri_60fps.mp4"});
    // With an output folder given, nothing is written beside the source.
    EXPECT_EQ(names_in(media.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_NEAR(made(folder / "clip_ovri_60fps.mp4").fps, 60, 0.01);
}

TEST(ConvertCommand, AWrongCommandLineGivesStatusTwoAndConvertsNothing) {
    TempDir media;
    make_clip(media / "clip.mp4", {.seconds = 0.5});
    // The clip is real and convertible, so a refusal comes from the arguments. Values are given
    // both as a separate argument and after an equals sign, and two cases use conversion options
    // without --convert.
    struct Case {
        std::vector<std::string> args;
        std::string says;  // the start of standard error
    } cases[] = {
        {{"--convert"}, "ovripro-converter: --convert needs at least one FILE\n"},
        {{"--convert", "--fps", "90", "clip.mp4"}, "ovripro-converter: --fps takes 60 or 120, not '90'\n"},
        {{"--convert", "--fps=24", "clip.mp4"}, "ovripro-converter: --fps takes 60 or 120, not '24'\n"},
        {{"--convert", "--codec", "vp9", "clip.mp4"}, "ovripro-converter: --codec takes h264 or h265, not 'vp9'\n"},
        {{"--convert", "--bitrate", "45", "clip.mp4"},
         "ovripro-converter: --bitrate takes Mbit/s from 2 to 40, not '45'\n"},
        {{"--convert", "clip.mp4", "--bitrate"}, "ovripro-converter: option '--bitrate' needs a value\n"},
        {{"--convert", "--frobnicate", "clip.mp4"}, "ovripro-converter: unknown option '--frobnicate'\n"},
        {{"--fps", "60", "clip.mp4"}, "ovripro-converter: option '--fps' goes with --convert\n"},
        {{"--convert", "https://example.org/clip.mp4"},
         "ovripro-converter: not a local file: https://example.org/clip.mp4\n"},
        {{"--convert", "--output-folder", "no such folder", "clip.mp4"},
         "ovripro-converter: --output-folder: there is no folder 'no such folder'\n"},
        {{"--convert", "--output-folder=clip.mp4", "clip.mp4"},
         "ovripro-converter: --output-folder: 'clip.mp4' is not a folder\n"},
        {{"--output-folder", ".", "clip.mp4"}, "ovripro-converter: option '--output-folder' goes with --convert\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ConvertRun run(c.args, media.path());
        // Status 2 sets a wrong command line apart from a failed conversion, which gives 1.
        EXPECT_EQ(run.wait(), 2);
        EXPECT_EQ(run.out(), "");
        // Only the start is compared, so more text may follow the message.
        EXPECT_EQ(run.err().rfind(c.says, 0), 0u) << run.err();
    }
    // Checked once after the last case, since an output from any of them would still be here.
    EXPECT_EQ(names_in(media.path()), std::vector<std::string>{"clip.mp4"});
}

}  // namespace
}  // namespace ovri::test
