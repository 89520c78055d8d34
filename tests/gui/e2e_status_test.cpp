// What the page says while a file is read and while a conversion runs, and what
// Enter and Escape do then: the keys act on the state the page shows.
#include <gtest/gtest.h>

#include "tests/gui/support/app_session.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// ffprobe that takes its time, as on a slow drive, then answers for real.
ToolPaths with_slow_ffprobe(const fs::path& dir) {
    ToolPaths tools = resolve_tool_paths();
    tools.ffprobe = install_standin("ffmpeg", dir, "sleep_ms=2500\nexec=" + tools.ffprobe + "\n", "ffprobe").string();
    return tools;
}

// A key as the page receives it, at whatever has the focus.
void press(AppSession& app, const std::string& key) {
    app.eval("(document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', {key: '" + key +
             "', bubbles: true, cancelable: true})), 0");
}

bool state_becomes(AppSession& app, const std::string& state, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return app.wait_page("document.body.getAttribute('data-state') === '" + state + "'", limit);
}

bool question(AppSession& app, bool open) {
    return app.wait_page(open ? "!document.getElementById('confirm').hidden" : "document.getElementById('confirm').hidden");
}

void drop(AppSession& app, const fs::path& file) {
    ASSERT_TRUE(app.ready_for_drops());
    app.drop_at(app.centre_of("#preview"), {file});
}

class E2eStatus : public ::testing::Test {
protected:
    ScopedTmpdir tmp;
    TempDir media;
    TempDir slow_tools;
};

TEST_F(E2eStatus, EnterWhileTheFileIsReadStartsOnceItIsReadAndSaysSoMeanwhile) {
    const auto clip = make_clip(media / "slow.mp4", {.seconds = 1.0});
    AppSession app{tmp.path() / "stderr.txt", {}, with_slow_ffprobe(slow_tools.path())};
    app.run([&] {
        drop(app, clip);
        // Not "Ready" while nothing is known of the file yet.
        ASSERT_TRUE(state_becomes(app, "reading"));
        EXPECT_EQ(app.text_of("state"), "Reading");
        EXPECT_EQ(app.eval("document.getElementById('start').disabled"), true);
        press(app, "Enter");
        EXPECT_EQ(app.text_of("progress-phase"), "Starts when the file is read");
        ASSERT_TRUE(state_becomes(app, "done", std::chrono::seconds(240))) << app.text_of("progress-note");
    });
    EXPECT_TRUE(fs::exists(media / "slow_ovri_60fps.mp4"));
}

TEST_F(E2eStatus, EscapeStopsAJustStartedRunAtOnceAndAsksOnceItHasRunAWhile) {
    const auto clip = make_clip(media / "long.mp4", {.seconds = 30.0});
    AppSession app{tmp.path() / "stderr.txt", {}, with_paced_encoder(slow_tools.path())};
    app.run([&] {
        drop(app, clip);
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));

        // Just begun: little is lost, so no question.
        app.click("start");
        ASSERT_TRUE(state_becomes(app, "running"));
        press(app, "Escape");
        ASSERT_TRUE(state_becomes(app, "cancelled"));
        EXPECT_EQ(app.eval("document.getElementById('confirm').hidden"), true);

        // Run a while: asked first, and Escape on the question keeps it running.
        app.click("start");
        ASSERT_TRUE(state_becomes(app, "running"));
        ASSERT_TRUE(app.wait_page("(m => !!m && +m[1] * 60 + +m[2] >= 6)(document.getElementById("
                                  "'progress-elapsed').textContent.match(/(\\d+):(\\d+)$/))",
                                  std::chrono::seconds(120)));
        press(app, "Escape");
        ASSERT_TRUE(question(app, true));
        EXPECT_EQ(app.text_of("confirm-title"), "Stop the conversion?");
        EXPECT_EQ(app.text_of("confirm-no"), "Keep converting");
        press(app, "Escape");
        ASSERT_TRUE(question(app, false));
        EXPECT_EQ(app.state(), "running");

        // Asked again, and answered Stop.
        press(app, "Escape");
        ASSERT_TRUE(question(app, true));
        app.click("confirm-yes");
        EXPECT_TRUE(state_becomes(app, "cancelled"));
    });
    EXPECT_FALSE(fs::exists(media / "long_ovri_60fps.mp4"));
}

}  // namespace
}  // namespace ovri::test
