// The real program's window at a job's end, for a file whose name holds an apostrophe,
// quotes, accented letters and a dash: after Done the page names the real output, and
// a failure names the real folder.
#include <gtest/gtest.h>

#include "engine/output_check.h"
#include "tests/gui/support/app_session.h"

namespace ovri::test {
namespace {

using nlohmann::json;

const std::string FOLDER = "it's a \"t\u00e9st\" \u2014 folder";
const std::string SOURCE = "it's a \"t\u00e9st\" \u2014 clip.mov";
const std::string OUTPUT = "it's a \"t\u00e9st\" \u2014 clip_ovri_60fps.mp4";

class E2eJobEnd : public ::testing::Test {
protected:
    // Drops file on the drop area and waits until the page shows it ready to convert.
    void choose(AppSession& app, const fs::path& file) {
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {file});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " +
                                  json(file.filename().string()).dump()));
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
    }
    // Start, then the job's end (Start first asks whether a file would be replaced).
    bool start_and_wait(AppSession& app) {
        app.click("start");
        if (!app.wait_page("document.body.getAttribute('data-state') !== 'ready'")) return false;
        return app.wait_page("document.body.getAttribute('data-state') !== 'running'", std::chrono::seconds(240));
    }

    ScopedTmpdir tmp;
    TempDir media;
    fs::path folder = media / FOLDER;
    void SetUp() override { fs::create_directory(folder); }
};

TEST_F(E2eJobEnd, DoneNamesTheRealOutput) {
    const auto clip = make_clip(folder / SOURCE, {.seconds = 1.0});
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        choose(app, clip);
        EXPECT_EQ(app.text_of("output-name"), OUTPUT);
        ASSERT_TRUE(start_and_wait(app));
        ASSERT_EQ(app.state(), "done") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-phase"), "Done \u2713");
        EXPECT_EQ(app.text_of("progress-note"), "Saved: " + OUTPUT);
        EXPECT_EQ(app.text_of("progress-percent"), "100%");
        ASSERT_TRUE(app.wait_page("document.getElementById('result').classList.contains('ready')"));
        EXPECT_EQ(app.text_of("result-folder"), "In " + shown_folder((folder / OUTPUT).string()));
    });
    EXPECT_TRUE(fs::exists(folder / OUTPUT));
}

// ffmpeg finds the disk full: the note names the output's folder, every character of it.
TEST_F(E2eJobEnd, AFailureNamesTheRealFolder) {
    const auto clip = make_clip(folder / SOURCE, {.seconds = 1.0});
    ToolPaths tools = resolve_tool_paths();
    tools.ffmpeg = install_standin("ffmpeg", media / "tool",
                                   "err=Error writing trailer of x.mp4: No space left on device\nexit=1")
                       .string();
    AppSession app{tmp.path() / "stderr.txt", {}, tools};
    app.run([&] {
        choose(app, clip);
        ASSERT_TRUE(start_and_wait(app));
        ASSERT_EQ(app.state(), "failed") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-phase"), "Encode failed");
        EXPECT_EQ(app.text_of("progress-note"), "Not enough disk space in " + shown_folder((folder / OUTPUT).string()));
        EXPECT_NE(app.text_of("progress-note").find(FOLDER), std::string::npos);
        EXPECT_EQ(app.text_of("progress-percent"), "0%");
    });
    EXPECT_FALSE(fs::exists(folder / OUTPUT));
}

}  // namespace
}  // namespace ovri::test
