// The output's name as the page shows it before Start: what the host will really write
// (a long name shortened), and Start off while a folder holds that name.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gui/support/app_session.h"
#include "util/path_text.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class E2eOutputName : public ::testing::Test {
protected:
    void drop(const fs::path& file) {
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {file});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " +
                                  json(utf8_from_path(file.filename())).dump()));
    }
    bool start_enabled() { return app.eval("!document.getElementById('start').disabled") == true; }

    ScopedTmpdir tmp;
    TempDir media;
    AppSession app{tmp.path() / "stderr.txt"};
};

TEST_F(E2eOutputName, AFolderHoldingTheOutputNameIsToldAndStartStaysOff) {
    const auto clip = make_clip(media / "clip.mp4", {.seconds = 1.0});
    fs::create_directories(media / "clip_ovri_60fps.mp4");
    app.run([&] {
        drop(clip);
        EXPECT_TRUE(app.wait_page("document.getElementById('replace-text').textContent === " +
                                  json("A folder named clip_ovri_60fps.mp4 is in the way: the video cannot take its name").dump()))
            << app.text_of("replace-text");
        EXPECT_FALSE(start_enabled());
        // Another rate gives another name, which is free.
        app.click("fps-120");
        EXPECT_TRUE(app.wait_page("!document.getElementById('start').disabled && "
                                  "document.getElementById('output-name').textContent === 'clip_ovri_120fps.mp4'"));
        app.click("fps-60");
        EXPECT_TRUE(app.wait_page("document.getElementById('start').disabled"));
        // Enter, the page's other way to Start, does nothing either.
        app.eval("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})), 0");
        EXPECT_EQ(app.state(), "ready");
    });
    EXPECT_TRUE(fs::is_directory(media / "clip_ovri_60fps.mp4"));
}

TEST_F(E2eOutputName, ALongSourceNameShowsTheShortenedOutputName) {
    std::string stem = "a";
    for (int i = 0; i < 122; ++i) stem += "\xc3\xa9";
    stem += "b";
    const auto clip = make_clip(media / path_from_utf8(stem + ".mp4"), {.seconds = 1.0});
    std::string want = "a";
    for (int i = 0; i < 119; ++i) want += "\xc3\xa9";
    want += "_ovri_60fps.mp4";
    app.run([&] {
        drop(clip);
        EXPECT_TRUE(app.wait_page("document.getElementById('output-name').textContent === " + json(want).dump()))
            << app.text_of("output-name");
    });
}

// Nothing can be made of a file that is no video: no output is named for it.
TEST_F(E2eOutputName, AFileThatCannotBeConvertedNamesNoOutput) {
    const auto text = media / "notes.mp4";
    std::ofstream(text) << "a text file with a video's name\n";
    app.run([&] {
        drop(text);
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'unusable'")) << app.state();
        EXPECT_EQ(app.text_of("output-name"), "");
        EXPECT_EQ(app.eval("document.getElementById('output-name').parentNode.getClientRects().length"), 0);
    });
}

}  // namespace
}  // namespace ovri::test
