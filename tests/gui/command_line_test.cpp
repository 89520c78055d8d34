// The program's command line: files the way launchers pass them, --convert and its
// options, --version, --help.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app_web/command_line.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

using Action = CommandLine::Action;

// Hands argument lists to read_command_line and checks the action, files, message and options it
// returns. read builds the array that main would get, with the program's name first and a null
// pointer last; the pointers refer to the strings in args, which live until the call returns.
// Relative names are resolved against the current folder, so the fixture moves the whole process
// into a temporary one and records its path in here. The tests take plain files first, then the
// options that print or refuse, and then --convert with values it accepts and values it rejects.
CommandLine read(std::vector<std::string> args) {
    args.insert(args.begin(), "ovripro-converter");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(args.size()), argv.data());
}

// Runs in a folder of its own, so relative names have a known meaning.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir.path());
        // Read back from the system, not copied from dir: if the temporary path leads through a
        // symbolic link, the current folder is reported resolved, and the expected paths must
        // match that form.
        here = fs::current_path().string();
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time dir goes away.
    void TearDown() override { fs::current_path(old_); }
    TempDir dir;
    std::string here;

private:
    fs::path old_;
};

TEST_F(CommandLineTest, FilesBecomeAbsoluteLocalPaths) {
    // The paths are worked out from the text alone: neither the files nor the folder "sub" exist,
    // yet "sub/../my clip.mkv" loses its detour. A file URL is decoded, so %20 becomes a space.
    // After "--" even "--version" is a file, and a lone "-" is one too.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {{}, {}},
        {{"clip.mp4"}, {here + "/clip.mp4"}},
        {{"sub/../my clip.mkv"}, {here + "/my clip.mkv"}},
        {{"/abs/a.mov", "b.avi"}, {"/abs/a.mov", here + "/b.avi"}},
        {{"file:///abs/with%20space.webm"}, {"/abs/with space.webm"}},
        {{"--", "--version"}, {here + "/--version"}},
        {{"-"}, {here + "/-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = read(c.args);
        EXPECT_EQ(line.action, Action::Run);
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.message, "");
    }
}

TEST_F(CommandLineTest, AFileElsewhereThanOnThisMachineIsSkippedWithANote) {
    // For the window, one unusable address does not spoil the rest: the program still runs with
    // the other file and carries the note along. With --convert the same kind of address is
    // refused.
    const CommandLine line = read({"https://example.org/clip.mp4", "clip.mp4"});
    EXPECT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.files, std::vector<std::string>{here + "/clip.mp4"});
    EXPECT_EQ(line.message, "not a local file, skipped: https://example.org/clip.mp4\n");
}

TEST_F(CommandLineTest, OptionsPrintOrRefuse) {
    // A request to print wins over files named before it, but an unknown option wins over a later
    // --help: {"-x", "--help"} is refused.
    struct Case {
        std::vector<std::string> args;
        Action action;
    } cases[] = {
        {{"--version"}, Action::PrintVersion},
        {{"clip.mp4", "--version"}, Action::PrintVersion},
        {{"--help"}, Action::PrintHelp},
        {{"-h"}, Action::PrintHelp},
        {{"--verbose"}, Action::Refuse},
        {{"-x", "--help"}, Action::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(read(c.args).action, c.action);
    }
    EXPECT_EQ(read({"--verbose"}).message,
              "unknown option '--verbose'\nTry 'ovripro-converter --help' for more information.\n");
    EXPECT_EQ(version_text(), std::string("ovripro-converter ") + OVRI_VERSION + "\n");
    EXPECT_NE(help_text().find("--version"), std::string::npos);
}

TEST_F(CommandLineTest, ConvertTakesTheValuesTheWindowOffers) {
    // The first row shows the defaults: 60 fps, h264, constant quality 5, AI and smoothing on,
    // hardware and overwriting off. A max_lines of 0 stands for no --size given. Values may follow
    // as the next argument or after an equals sign, and options may come before or after the file.
    struct Case {
        std::vector<std::string> args;
        std::string fps, codec;
        RateControl rate;
        bool gpu, rife, smooth, overwrite;
        int max_lines = 0;
    } cases[] = {
        {{"--convert", "a.mov"}, "60", "h264", RateControl::constant(5), false, true, true, false},
        {{"a.mov", "--convert", "--fps", "120", "--codec", "h265", "--quality", "8"}, "120", "h265",
         RateControl::constant(8), false, true, true, false},
        {{"--convert", "--fps=120", "--codec=h265", "--bitrate=12.5", "a.mov"}, "120", "h265",
         RateControl::average(12.5), false, true, true, false},
        {{"--convert", "--bitrate", "2", "--no-ai", "--no-smooth", "--hardware", "--overwrite", "a.mov"}, "60", "h264",
         RateControl::average(2), true, false, false, true},
        {{"--convert", "--bitrate", " 40 ", "a.mov"}, "60", "h264", RateControl::average(40), false, true, true, false},
        // The last of the two rate options counts.
        {{"--convert", "--bitrate", "20", "--quality=0", "a.mov"}, "60", "h264", RateControl::constant(0), false, true,
         true, false},
        {{"--convert", "--size", "720", "a.mov"}, "60", "h264", RateControl::constant(5), false, true, true, false, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = read(c.args);
        ASSERT_EQ(line.action, Action::Convert) << line.message;
        // Each row names the one file a.mov, so an option's value mistaken for a file, such as the
        // 120 after --fps, would show up here.
        EXPECT_EQ(line.files, std::vector<std::string>{here + "/a.mov"});
        const ConversionOptions& o = line.convert.options;
        EXPECT_EQ(o.fps, c.fps);
        EXPECT_EQ(o.codec, c.codec);
        // The mode is compared along with both numbers, so a leftover from an earlier option is
        // caught too: "--bitrate 20 --quality=0" must equal a plain constant(0).
        EXPECT_EQ(o.rate.mode, c.rate.mode);
        EXPECT_EQ(o.rate.quality, c.rate.quality);
        EXPECT_EQ(o.rate.bitrate, c.rate.bitrate);
        EXPECT_EQ(o.gpu, c.gpu);
        EXPECT_EQ(o.rife, c.rife);
        EXPECT_EQ(o.smooth, c.smooth);
        EXPECT_EQ(line.convert.overwrite, c.overwrite);
        EXPECT_EQ(o.max_lines, c.max_lines);
    }
    // Files keep their order; "--" lets a file's name begin with a dash.
    EXPECT_EQ(read({"--convert", "b.mkv", "a.mov", "--", "--fps"}).files,
              (std::vector<std::string>{here + "/b.mkv", here + "/a.mov", here + "/--fps"}));
}

TEST_F(CommandLineTest, ConvertRefusesWhatTheWindowWouldNotDo) {
    // An empty message marks a row that is accepted, here a file named "--fps" after "--", which
    // counts as the FILE that --convert needs. The numbers sit just outside the ranges: 1.9 below
    // 2 and 11 above 10. Spaces are treated differently by option: " 60" is refused for --fps,
    // while " 40 " is accepted for --bitrate in the test above. A switch without a value, such as
    // --no-ai, becomes an unknown option when it is given one.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // its first line
    } cases[] = {
        {{"--convert"}, "--convert needs at least one FILE"},
        {{"--convert", "--", "--fps"}, ""},
        {{"--convert", "--fps", "90", "a.mov"}, "--fps takes 60 or 120, not '90'"},
        {{"--convert", "--fps", " 60", "a.mov"}, "--fps takes 60 or 120, not ' 60'"},
        {{"--convert", "--codec", "H264", "a.mov"}, "--codec takes h264 or h265, not 'H264'"},
        {{"--convert", "--bitrate", "1.9", "a.mov"}, "--bitrate takes Mbit/s from 2 to 40, not '1.9'"},
        {{"--convert", "--bitrate", "0", "a.mov"}, "--bitrate takes Mbit/s from 2 to 40, not '0'"},
        {{"--convert", "--bitrate", "fast", "a.mov"}, "--bitrate takes Mbit/s from 2 to 40, not 'fast'"},
        {{"--convert", "--size", "480", "a.mov"}, "--size takes 2160, 1440, 1080 or 720, not '480'"},
        {{"--convert", "--size", "0", "a.mov"}, "--size takes 2160, 1440, 1080 or 720, not '0'"},
        {{"--convert", "--quality", "11", "a.mov"}, "--quality takes a whole number from 0 to 10, not '11'"},
        {{"--convert", "--quality", "4.5", "a.mov"}, "--quality takes a whole number from 0 to 10, not '4.5'"},
        {{"--convert", "--quality", "good", "a.mov"}, "--quality takes a whole number from 0 to 10, not 'good'"},
        {{"--convert", "a.mov", "--codec"}, "option '--codec' needs a value"},
        {{"--convert", "--no-ai=1", "a.mov"}, "unknown option '--no-ai=1'"},
        {{"--overwrite", "a.mov"}, "option '--overwrite' goes with --convert"},
        {{"--convert", "https://example.org/a.mov"}, "not a local file: https://example.org/a.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLine line = read(c.args);
        if (c.message.empty()) {
            EXPECT_EQ(line.action, Action::Convert);
            continue;
        }
        EXPECT_EQ(line.action, Action::Refuse);
        // The refusal repeats the value as typed, spaces and case included, and ends with the same
        // pointer to --help in each row.
        EXPECT_EQ(line.message, c.message + "\nTry 'ovripro-converter --help' for more information.\n");
    }
    EXPECT_NE(help_text().find("--convert"), std::string::npos);
}

}  // namespace
}  // namespace ovri::test
