// The list of videos in the real window: rows with their pictures, chosen, moved and
// removed with real clicks and keys, two sources of one stem converted into two outputs,
// and the waiting rows of a killed program offered again at the next start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/job_queue.h"
#include "tests/gui/support/accessibility_check.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/real_input.h"
#include "tests/gui/support/program_process.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// Gives a page expression, not a count, so that wait_page can ask it again until exactly n rows
// are waiting. A row in another state is left out, so a converted row would not match.
std::string waiting_rows_are(int n) {
    return "document.querySelectorAll('#queue li[data-state=\"waiting\"]').length === " + std::to_string(n);
}

// The names come in row order, so comparing them with a list checks the order as well as the
// content.
json row_names(AppSession& app) {
    return app.eval("Array.from(document.querySelectorAll('#queue .q-name')).map(e => e.textContent)");
}

TEST(E2eQueue, RowsAreChosenMovedAndRemovedWithRealKeysAndOneStemGivesTwoOutputs) {
    const std::string display = window_display();  // before the toolkit opens one
    ScopedTmpdir tmp;
    TempDir media;
    // a.mp4 and a.mov share a stem, so at 60 fps both would want a_ovri_60fps.mp4; b.mp4 is the
    // row to be moved and removed.
    for (const char* name : {"a.mp4", "a.mov", "b.mp4"}) make_clip(media / name, {.seconds = 0.5, .width = 160, .height = 120});
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        // The rows follow this order, and the steps below rely on it: b.mp4 has to be the last
        // one.
        app.api().add_sources({(media / "a.mp4").string(), (media / "a.mov").string(), (media / "b.mp4").string()});
        ASSERT_TRUE(app.wait_page(waiting_rows_are(3))) << row_names(app);
        // Each row shows a frame of its video once its summary is read.
        ASSERT_TRUE(app.wait_page("Array.from(document.querySelectorAll('#queue li img.q-pic'))"
                                  ".filter(i => i.complete && i.naturalWidth > 0).length === 3"));
        expect_accessible(app, "three videos waiting");

        // A real click on the last row shows its file; Alt+Up moves it, Delete removes it.
        const auto facts = app.native_facts();
        ASSERT_TRUE(facts);
        // The page gives positions inside the window, while xdotool wants them on the screen, so
        // the window's own place is added: a name at 100,200 in a window at 50,60 is clicked at
        // 150,260.
        const auto [x, y] = app.centre_of("#queue li:last-child .q-name");
        xdotool("mousemove " + std::to_string(facts->x + x) + " " + std::to_string(facts->y + y) + " sleep 0.2 click 1");
        // The keys act on the chosen row, so the click must have taken effect before any is sent.
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'b.mp4'"));
        xdotool("key alt+Up");
        // The list goes from a.mp4, a.mov, b.mp4 to a.mp4, b.mp4, a.mov. Delete waits for this, so
        // that it is tried on a row that has already moved.
        ASSERT_TRUE(app.wait_page("document.querySelector('#queue li:nth-child(2) .q-name').textContent === 'b.mp4'"))
            << row_names(app);
        xdotool("key Delete");
        ASSERT_TRUE(app.wait_page(waiting_rows_are(2))) << row_names(app);
        EXPECT_EQ(row_names(app), json({"a.mp4", "a.mov"}));

        app.click("start");
        // Waiting for any of the three ends lets a failed conversion stop the wait at once; the
        // check after it tells which end it was.
        ASSERT_TRUE(app.wait_page("['done', 'failed', 'cancelled'].includes(document.body.getAttribute('data-state'))",
                                  std::chrono::seconds(180)));
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-note"), "2 converted");
        // The second row is a.mov. The first row's output already has the plain name, so this one
        // gets " (2)" before the extension.
        EXPECT_EQ(app.eval("document.querySelector('#queue li:nth-child(2) .q-sub').textContent.includes("
                           "'\\u2192 a_ovri_60fps (2).mp4')"),
                  true);
        app.click("queue-clear");
        ASSERT_TRUE(app.wait_page("document.getElementById('queue-panel').hidden"));
    });
    EXPECT_TRUE(fs::exists(media / "a_ovri_60fps.mp4"));
    EXPECT_TRUE(fs::exists(media / "a_ovri_60fps (2).mp4"));
    EXPECT_FALSE(fs::exists(media / "b_ovri_60fps.mp4"));
}

TEST(E2eQueue, WaitingRowsSurviveAKillAndAreOfferedAtTheNextStart) {
    TempDir tmp, state, media;
    const auto a = make_clip(media / "a.mp4", {.seconds = 0.5});
    const auto b = make_clip(media / "it's b.mp4", {.seconds = 0.5});
    const fs::path list = state / "ovripro-converter" / "waiting.json";
    {
        // The program runs as a process of its own, because SIGKILL on the test's own process
        // would end the test too.
        Program program({"TMPDIR=" + tmp.path().string(), "XDG_STATE_HOME=" + state.path().string()},
                        std::string(OVRI_BUILD_DIR) + "/ovripro-converter", nullptr, {a.string(), b.string()});
        // A killed program gets no chance to save anything, so both files must be in the list on
        // disk before the signal is sent.
        ASSERT_TRUE(eventually([&] { return JobQueue::read_waiting_list(list).size() == 2; }, std::chrono::seconds(60)))
            << read_text(log_of(tmp.path()));
        kill(program.pid(), SIGKILL);
        ASSERT_TRUE(program.ended_within(std::chrono::seconds(30)));
    }
    EXPECT_EQ(JobQueue::read_waiting_list(list), (std::vector<std::string>{a.string(), b.string()}));

    // Set before the session is built, so that it looks in the killed program's state folder, and
    // declared first so that it outlasts the session.
    ScopedEnv state_env("XDG_STATE_HOME", state.path().string());
    ScopedTmpdir own_tmp;
    AppSession app{own_tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.getElementById('confirm').getAttribute('data-kind') === 'restore'"));
        // The apostrophe in the second name must reach the question unchanged.
        EXPECT_NE(app.text_of("confirm-text").find("a.mp4, it's b.mp4"), std::string::npos) << app.text_of("confirm-text");
        app.click("confirm-yes");
        ASSERT_TRUE(app.wait_page(waiting_rows_are(2))) << row_names(app);
        EXPECT_EQ(row_names(app), json({"a.mp4", "it's b.mp4"}));
    });
}

}  // namespace
}  // namespace ovri::test
