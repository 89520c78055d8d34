// The real program's window under a virtual screen: files dropped on the page.
#include <gtest/gtest.h>

#include "engine/media_info.h"
#include "tests/gui/support/app_session.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// Members are built in the order they stand and destroyed in reverse, so the session, whose stderr
// file lies in tmp, ends before either folder goes. Each test gets a fresh set.
class E2eDrop : public ::testing::Test {
protected:
    ScopedTmpdir tmp;
    TempDir media;
    AppSession app{tmp.path() / "stderr.txt"};
};

TEST_F(E2eDrop, ADropOnThePreviewShowsNameSummaryThenTheStrip) {
    const auto clip = make_clip(media / "holiday clip.mp4", {.seconds = 3.0, .width = 640, .height = 360});
    // A failed ASSERT inside this lambda leaves only the lambda; the log checks after run still
    // take place.
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        EXPECT_EQ(app.state(), "idle");
        EXPECT_TRUE(app.snapshot("e2e_empty.png"));

        app.drop_at(app.centre_of("#preview"), {clip});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'holiday clip.mp4'"));
        // The expected text comes from the same probe the test can call itself, so the search for
        // 640×360 makes sure that an empty summary on both sides cannot pass as a match.
        const std::string meta = probe_media(real_ffprobe(), clip.string()).summary;
        EXPECT_NE(meta.find("640×360"), std::string::npos);
        // Dumping the string as JSON gives a quoted and escaped JavaScript literal, so a quote in
        // the text cannot break the expression.
        EXPECT_TRUE(app.wait_page("document.getElementById('file-meta').textContent === " + json(meta).dump()));
        EXPECT_EQ(app.api().shown_source(), clip.string());

        ASSERT_TRUE(app.wait_page("document.getElementById('preview').getAttribute('data-frames') === '16'"));
        EXPECT_EQ(app.state(), "ready");
        EXPECT_TRUE(app.wait_for_strip_on_screen());
        EXPECT_TRUE(app.snapshot("e2e_loaded.png"));
    });
    // Comparing with a whole one-element list checks the wording and also that the line was logged
    // exactly once.
    EXPECT_EQ(app.log().lines_starting("[dnd] get_element(#preview) -> "),
              std::vector<std::string>{"[dnd] get_element(#preview) -> <div id=\"preview\">"});
    EXPECT_EQ(app.log().lines_starting("[dnd] drop listener registered").size(), 1u);
    EXPECT_EQ(app.log().lines_starting("[dnd] drop fired"),
              std::vector<std::string>{"[dnd] drop fired; files=1 path=" + json(clip.string()).dump()});
}

TEST_F(E2eDrop, ADropBesideThePreviewChangesNothing) {
    const auto beside = make_clip(media / "beside.mp4");
    const auto inside = make_clip(media / "inside.mp4");
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        // A web view may answer a file drop by navigating to the file, so the address is kept here
        // and compared after both drops.
        const json page_before = app.eval("location.href");
        app.drop_at(app.centre_of("#start"), {beside});
        // A later drop on the area is handled after the first one was looked at.
        app.drop_at(app.centre_of("#preview"), {inside});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'inside.mp4'"));
        EXPECT_EQ(app.api().shown_source(), inside.string());
        EXPECT_EQ(app.eval("location.href"), page_before);
    });
    // Two drops were made but one line is expected: the drop on the start button must leave none,
    // and the name shows which drop was logged.
    const auto fired = app.log().lines_starting("[dnd] drop fired");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NE(fired[0].find("inside.mp4"), std::string::npos);
}

TEST_F(E2eDrop, NamesArriveInThePageExactlyAsTheHostTookThem) {
    struct Case {
        std::string on_disk, shown;
    } cases[] = {
        {"Zoë's \"first\" cut – 日本語 🎬.mp4", "Zoë's \"first\" cut – 日本語 🎬.mp4"},
        {"<img src=x onerror=\"document.title='hit'\">.mp4", "<img src=x onerror=\"document.title='hit'\">.mp4"},
        // A backslash separates, as in a Windows path: what follows it is the name.
        {"take 2 \\ naïve \"final\".mp4", " naïve \"final\".mp4"},
    };
    // A backslash is an ordinary character in a Linux file name, so the third file can exist under
    // its full name.
    for (const auto& c : cases) std::ofstream(media / c.on_disk) << "not a video";
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        // If the second name were inserted as markup, its onerror handler would set the title to
        // "hit"; the comparison after the loop would show that.
        const json title = app.eval("document.title");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.on_disk);
            app.drop_at(app.centre_of("#preview"), {media / c.on_disk});
            EXPECT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " + json(c.shown).dump()))
                << app.text_of("file-name");
            // The host keeps the whole path even where the page shows less: for the third case it
            // still holds "take 2 \".
            EXPECT_EQ(app.api().shown_source(), (media / c.on_disk).string());
            // No video: an empty summary, which the page marks as unknown, and why it cannot be converted.
            EXPECT_TRUE(app.wait_page("document.getElementById('file-meta').classList.contains('unknown')"));
            EXPECT_EQ(app.text_of("progress-note"), "This file cannot be read as a video");
        }
        EXPECT_EQ(app.eval("document.title"), title);
        // Text only: no element but the two halves of a name cut in its middle.
        EXPECT_EQ(app.eval("document.querySelectorAll('#file-name > :not(.cut-head):not(.cut-tail), #file-name span *')"
                           ".length"),
                  0);
    });
}

}  // namespace
}  // namespace ovri::test
