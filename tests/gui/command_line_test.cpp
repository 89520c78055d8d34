// The program's command line: files the way launchers pass them, --version, --help.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app_web/command_line.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

using Action = CommandLine::Action;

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
        here = fs::current_path().string();
    }
    void TearDown() override { fs::current_path(old_); }
    TempDir dir;
    std::string here;

private:
    fs::path old_;
};

TEST_F(CommandLineTest, FilesBecomeAbsoluteLocalPaths) {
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
    const CommandLine line = read({"https://example.org/clip.mp4", "clip.mp4"});
    EXPECT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.files, std::vector<std::string>{here + "/clip.mp4"});
    EXPECT_EQ(line.message, "not a local file, skipped: https://example.org/clip.mp4\n");
}

TEST_F(CommandLineTest, OptionsPrintOrRefuse) {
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

}  // namespace
}  // namespace ovri::test
