// The real program's window: conversions started and cancelled with the page's own
// controls, followed to their end, and the output checked with ffprobe.
#include <gtest/gtest.h>

#include "tests/gui/support/accessibility_check.h"
#include "tests/gui/support/app_session.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class E2eConvert : public ::testing::Test {
protected:
    // Drops file on the drop area and waits until the page shows it as chosen.
    void drop(const fs::path& file) {
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {file});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " +
                                  json(file.filename().string()).dump()));
    }
    // ... and ready to convert.
    void choose(const fs::path& file) {
        drop(file);
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
    }
    bool percent_above_zero() {
        return app.wait_page("document.body.getAttribute('data-state') === 'running' && "
                             "parseFloat(document.getElementById('progress-percent').textContent) > 0");
    }

    ScopedTmpdir tmp;
    TempDir media;
    AppSession app{tmp.path() / "stderr.txt"};
};

TEST_F(E2eConvert, StartRunsToDoneAndWritesA60FpsH264File) {
    const auto clip = make_clip(media / "Road Trip.mp4", {.seconds = 10.0, .width = 1280, .height = 720});
    const auto out = media / "Road Trip_ovri_60fps.mp4";
    const auto other = make_clip(media / "other.mp4", {.seconds = 1.0});
    app.run([&] {
        choose(clip);
        app.wait_for_strip_on_screen();
        app.click("fps-60");
        app.click("codec-h264");
        app.click("start");
        ASSERT_TRUE(percent_above_zero()) << app.state();
        EXPECT_FALSE(app.text_of("progress-phase").empty());
        EXPECT_TRUE(app.snapshot("e2e_converting.png"));
        // A drop while the job runs joins the list: it is shown, and converted next.
        app.drop_at(app.centre_of("#preview"), {other});
        EXPECT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'other.mp4'"));
        EXPECT_TRUE(app.wait_page("!document.getElementById('queue-panel').hidden"));
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') !== 'running'", std::chrono::seconds(240)));
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-phase"), "Done ✓");
        EXPECT_EQ(app.text_of("progress-note"), "2 converted");
        EXPECT_TRUE(fs::exists(media / "other_ovri_60fps.mp4"));
        // Another conversion can start; there is nothing left to cancel.
        EXPECT_TRUE(app.wait_page("!document.getElementById('start').disabled && "
                                  "document.getElementById('cancel').disabled"));
        EXPECT_TRUE(app.snapshot("e2e_done.png"));
    });
    ASSERT_TRUE(fs::exists(out));
    const json probe = probe_json(out);
    const json video = stream_of(probe, "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_DOUBLE_EQ(rate_value(video.value("avg_frame_rate", "0/1")), 60.0);
    EXPECT_EQ(video.value("width", 0), 1280);
    EXPECT_NEAR(std::stod(probe["format"].value("duration", "0")), 10.0, 0.2);
}

// The picture size chosen in the page reaches the file: a 4:3 picture at "720" keeps its shape.
TEST_F(E2eConvert, TheChosenPictureSizeReachesTheFile) {
    const auto clip = make_clip(media / "big.mp4", {.seconds = 0.5, .width = 1280, .height = 960});
    app.run([&] {
        choose(clip);
        app.eval("(() => { const s = document.getElementById('size'); s.value = '720';"
                 " s.dispatchEvent(new Event('change')); return 0; })()");
        app.click("smooth");
        app.click("start");
        ASSERT_TRUE(app.wait_page("['done', 'failed', 'cancelled'].includes(document.body.getAttribute('data-state'))",
                                  std::chrono::seconds(120)));
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-note");
    });
    const json video = stream_of(probe_json(media / "big_ovri_60fps.mp4"), "video");
    EXPECT_EQ(video.value("width", 0), 960);
    EXPECT_EQ(video.value("height", 0), 720);
}

TEST_F(E2eConvert, CancelThroughThePageEndsCancelled) {
    const auto clip = make_clip(media / "long.mp4", {.seconds = 30.0, .width = 1280, .height = 720});
    app.run([&] {
        choose(clip);
        app.click("start");
        ASSERT_TRUE(percent_above_zero()) << app.state();
        app.click("cancel");
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') !== 'running'", std::chrono::seconds(120)));
        EXPECT_EQ(app.state(), "cancelled") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
        // The page can start again at once.
        EXPECT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
    });
}

// What would fail after Start is said when the file is chosen, and Start stays off.
TEST_F(E2eConvert, AFileThatIsNoVideoIsToldBeforeStart) {
    const auto notes = media / "notes.mp4";
    std::ofstream(notes) << "this is text, not a video\n";
    const auto tone = make_clip(media / "tone.m4a", {.seconds = 1, .video = false});
    const auto video = make_clip(media / "video.mp4", {.seconds = 1});
    app.run([&] {
        choose(video);
        ASSERT_TRUE(app.wait_page("document.getElementById('preview').getAttribute('data-frames') === '16'"));
        for (const auto& [file, note] : {std::pair{notes, "This file cannot be read as a video"},
                                         std::pair{tone, "No video stream in this file"}}) {
            SCOPED_TRACE(file.filename().string());
            drop(file);
            ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'unusable'"));
            EXPECT_EQ(app.text_of("progress-phase"), "Can't convert this file");
            EXPECT_EQ(app.text_of("progress-note"), note);
            // The earlier video's frames are gone, not shown under this file's name.
            EXPECT_TRUE(app.wait_page("document.getElementById('pending-text').textContent === 'No preview for this file'"));
            EXPECT_EQ(app.eval("document.getElementById('preview').getAttribute('data-frames')"), "0");
            EXPECT_EQ(app.eval("document.getElementById('start').disabled"), true);
            expect_accessible(app, "a file that cannot be converted");
            app.click("start");
            app.eval("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})), 0");
            EXPECT_EQ(app.state(), "unusable");
        }
        EXPECT_TRUE(app.snapshot("e2e_unusable.png"));
    });
    EXPECT_FALSE(fs::exists(media / "notes_ovri_60fps.mp4"));
    EXPECT_FALSE(fs::exists(media / "tone_ovri_60fps.mp4"));
}

// A missing tool is said at start-up, with where the program looked, not after Start.
TEST(E2eConvertIncomplete, AMissingToolIsSaidAtStartUp) {
    ScopedTmpdir tmp;
    TempDir media;
    ToolPaths tools = real_tools();
    tools.ffprobe = (media / "ffmpeg" / "bin" / "ffprobe").string();
    AppSession app(tmp.path() / "stderr.txt", {}, tools);
    const auto clip = make_clip(media / "clip.mp4", {.seconds = 1.0});
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'unusable'"));
        EXPECT_EQ(app.text_of("progress-phase"), "The converter is incomplete");
        EXPECT_EQ(app.text_of("progress-note").rfind("ffprobe is missing. Looked in: ", 0), 0u)
            << app.text_of("progress-note");
        // A file chosen now cannot be started either.
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {clip});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === \"clip.mp4\""));
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'unusable'"));
        EXPECT_EQ(app.eval("document.getElementById('start').disabled"), true);
    });
}

TEST_F(E2eConvert, StartWithNoFileSaysSo) {
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        // The page keeps Start disabled without a file; its click does nothing.
        EXPECT_EQ(app.eval("document.getElementById('start').disabled"), true);
        app.click("start");
        // The host's own answer when asked anyway.
        app.eval("Api.start_encode({}).then(r => { window.__reply = r; }), 0");
        ASSERT_TRUE(app.wait_page("window.__reply !== undefined"));
        EXPECT_EQ(app.eval("window.__reply"), json({{"ok", false}}));
        EXPECT_TRUE(app.wait_page("document.getElementById('progress-phase').textContent === 'No file'"))
            << app.text_of("progress-phase");
        EXPECT_EQ(app.text_of("progress-note"), "Drop a video first");
    });
}

}  // namespace
}  // namespace ovri::test
