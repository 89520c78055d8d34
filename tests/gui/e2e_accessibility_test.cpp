// axe-core in the real window, in the light and the dark look, over each thing the page
// shows: empty, a file ready, a file that cannot be converted, a conversion running, a
// question, the end (done, failed, with a message) and the list of videos.
#include <gtest/gtest.h>

#include "tests/gui/support/accessibility_check.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_file_dialog.h"

namespace ovri::test {
namespace {

std::string state_is(const std::string& state) {
    return "document.body.getAttribute('data-state') === '" + state + "'";
}

TEST(E2eAccessibility, NoSeriousFindingInAnyStateInEitherLook) {
    ScopedTmpdir tmp;
    TempDir media;
    const auto clip = make_clip(media / "Holiday clip.mp4", {.seconds = 1.0, .width = 320, .height = 180});
    FakeFileDialog dialog;
    dialog.answer_with({clip.string()});
    AppSession app{tmp.path() / "stderr.txt", dialog.dialog()};
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        ASSERT_TRUE(app.wait_page("window.__settingsApplied && document.getElementById('rife-status').textContent "
                                  "!== 'Checking…' && !/Checking/.test(document.getElementById('gpu-hint').textContent)"));
        expect_accessible(app, "empty");

        app.click("browse");
        ASSERT_TRUE(app.wait_page(state_is("ready") + " && !document.getElementById('start').disabled"));
        ASSERT_TRUE(app.wait_page("document.getElementById('preview').getAttribute('data-frames') === '16'"));
        expect_accessible(app, "a file ready");
        // Both looks as pictures in the build folder, for the eye.
        for (const bool dark : {false, true}) {
            ASSERT_TRUE(show_desktop_look(app, dark));
            EXPECT_TRUE(app.snapshot(std::string("e2e_look_") + (dark ? "dark" : "light") + ".png"));
        }

        // What the host pushes while a conversion runs and as it ends.
        app.eval("ovriProgress(42,'Encoding','Frame 120 of 300'), 0");
        ASSERT_TRUE(app.wait_page(state_is("running")));
        expect_accessible(app, "converting");

        app.eval("ovriCloseAsked(), 0");
        ASSERT_TRUE(app.wait_page("!document.getElementById('confirm').hidden"));
        expect_accessible(app, "a question");
        app.click("confirm-no");
        ASSERT_TRUE(app.wait_page("document.getElementById('confirm').hidden"));

        app.eval("ovriOutput({name: 'Holiday clip_ovri_60fps.mp4', folder: " + nlohmann::json(media.path().string()).dump() +
                 ", bytes: 1234567}), ovriJobEnded({end: 'done', phase: 'Done \\u2713', note: 'Saved', seconds: 12}), 0");
        ASSERT_TRUE(app.wait_page(state_is("done")));
        expect_accessible(app, "done");

        app.eval("ovriProgress(3,'Encoding','Preparing'), ovriJobEnded({end: 'failed', phase: 'Encode failed', "
                 "note: 'Error while opening encoder for output stream #0:0'}), "
                 "ovriNotice('The dropped file is not a video'), 0");
        ASSERT_TRUE(app.wait_page(state_is("failed") + " && document.getElementById('toast').classList.contains('show')"));
        expect_accessible(app, "failed, with a message");

        app.eval("ovriFileLoaded('notes.txt', '', 'Not a video file'), 0");
        ASSERT_TRUE(app.wait_page(state_is("unusable")));
        expect_accessible(app, "a file that cannot be converted");

        std::vector<std::string> several;
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
            several.push_back(make_clip(media / name, {.seconds = 0.5, .width = 160, .height = 120}).string());
        app.api().add_sources(several);
        ASSERT_TRUE(app.wait_page("!document.getElementById('queue-panel').hidden && "
                                  "document.querySelectorAll('#queue li[data-state=\"waiting\"]').length >= 3"));
        expect_accessible(app, "the list of videos");
    });
}

}  // namespace
}  // namespace ovri::test
