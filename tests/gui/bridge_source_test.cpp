// Choosing a file through the open-file dialog, and entering the main screen.
#include "engine/media_info.h"
#include "shell/page_bridge.h"
#include "shell/window_operations.h"
#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class BrowseTest : public ShellTest {};

TEST_F(BrowseTest, OffersTheVideoFilterThenAllFiles) {
    expose_api(*api).call("browse", json::array());
    const auto dialogs = window.record().dialogs;
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(dialogs[0].size(), 2u);
    EXPECT_EQ(dialogs[0][0].label, "Video (*.mp4;*.mov;*.mkv;*.avi;*.webm)");
    // Exactly the lower-case patterns at this level; the end-to-end test also finds the upper-case
    // forms in what the file dialog receives.
    EXPECT_EQ(dialogs[0][0].patterns, (std::vector<std::string>{"*.mp4", "*.mov", "*.mkv", "*.avi", "*.webm"}));
    EXPECT_EQ(dialogs[0][1].label, "All files (*.*)");
    EXPECT_EQ(dialogs[0][1].patterns, (std::vector<std::string>{"*"}));
}

TEST_F(BrowseTest, ClosingTheDialogChangesNothing) {
    api->choose_source("/videos/before.mp4");
    const auto told = page->calls();
    const ExposedObject exposed = expose_api(*api);
    // A closed dialog may come back as no paths or as a single empty path, and both count as no
    // choice.
    for (const auto& answer : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        window.set_dialog_answer(answer);
        // The reply is an empty object, not null; the two compare as different, so the page can
        // read fields from it either way.
        EXPECT_EQ(exposed.call("browse", json::array()), json::object());
    }
    EXPECT_EQ(api->shown_source(), "/videos/before.mp4");
    EXPECT_EQ(page->calls(), told);
}

TEST_F(BrowseTest, AChoiceBecomesTheSourceWithNameSummaryAndStrip) {
    const auto clip = make_clip(tmp.path() / "my clip.mp4", {.seconds = 1.0});
    // Two files are picked, but the reply and the shown source describe the first one.
    window.set_dialog_answer({clip.string(), (tmp.path() / "second.mp4").string()});
    const json reply = expose_api(*api).call("browse", json::array());
    // The expected summary and duration come from probing the same clip, so the test does not fix
    // their exact wording or rounding.
    const MediaInfo info = probe_media(real_ffprobe(), clip.string());
    EXPECT_EQ(reply, json({{"path", clip.string()}, {"name", "my clip.mp4"}, {"meta", info.summary},
                           {"duration", info.duration}}));
    // Only the length was given to make_clip, so this is its default frame size; the check also
    // keeps an empty summary from passing as a match.
    EXPECT_NE(reply["meta"].get<std::string>().find("320×240"), std::string::npos) << reply["meta"];
    EXPECT_EQ(api->shown_source(), clip.string());
    // The page hears of the choice as of a drop, so the summary always comes before the strip.
    ASSERT_TRUE(wait_for_call("ovriPreview("));
    EXPECT_EQ(page->starting_with("ovriFileChosen("), std::vector<std::string>{"ovriFileChosen(\"my clip.mp4\")"});
    EXPECT_EQ(page->starting_with("ovriFileLoaded(").size(), 1u);
}

TEST_F(BrowseTest, NameIsWhatFollowsTheLastSeparatorOfEitherKind) {
    // Slash and backslash both separate, whichever comes last: "/media/usb/dir/odd\clip.webm"
    // gives "clip.webm", not "odd\clip.webm". A path with neither is its own name.
    struct Case {
        std::string path, name;
    } cases[] = {
        {"C:\\Videos\\holiday.mov", "holiday.mov"},
        {"/media/usb/dir\\odd/clip.mkv", "clip.mkv"},
        {"/media/usb/dir/odd\\clip.webm", "clip.webm"},
        {"bare.avi", "bare.avi"},
    };
    const ExposedObject exposed = expose_api(*api);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        window.set_dialog_answer({c.path});
        // No such files: the summary is empty, the choice still stands and says why it cannot be converted.
        EXPECT_EQ(exposed.call("browse", json::array()), json({{"path", c.path},
                                                               {"name", c.name},
                                                               {"meta", ""},
                                                               {"problem", "No such file"}}));
        // Only the name is cut out; the path itself is kept with its separators as the dialog gave
        // them.
        EXPECT_EQ(api->shown_source(), c.path);
    }
}

TEST_F(BrowseTest, ADialogThatCannotBeShownRejectsThePagesCall) {
    api->choose_source("/videos/before.mp4");
    window.fail_dialog("no display for the dialog");
    const ExposedObject exposed = expose_api(*api);
    try {
        exposed.call("browse", json::array());
        ADD_FAILURE() << "the failure did not reach the bridge";
    } catch (const std::exception& e) {
        // The message passes through unchanged, so the page is told the dialog's own reason.
        EXPECT_STREQ(e.what(), "no display for the dialog");
    }
    // The failure comes before any choice is made, so the earlier source stays.
    EXPECT_EQ(api->shown_source(), "/videos/before.mp4");
}

// Entering the main screen resizes the window, centres it, rounds it and then attaches the drop
// listener. These tests take away the screen size, the resize or the window itself to see which
// steps still happen; the reply is ok in each case.
class EnterAppTest : public ShellTest {};

TEST_F(EnterAppTest, ItCentresAndRoundsTheWindowOnItsScreenAndWiresTheDrops) {
    window.set_screen(std::make_pair(1920, 1080));
    window.set_element("<div id=\"preview\">");
    EXPECT_EQ(expose_api(*api).call("enter_app", json::array()), json({{"ok", true}}));
    const auto rec = window.record();
    EXPECT_EQ(rec.resizes, (std::vector<std::pair<int, int>>{{1120, 720}}));
    // Half of what the screen leaves over: (1920 - 1120) / 2 = 400 and (1080 - 720) / 2 = 180.
    EXPECT_EQ(rec.moves, (std::vector<std::pair<int, int>>{{400, 180}}));
    EXPECT_EQ(rec.roundings, 1);
    EXPECT_EQ(rec.listener_selectors, (std::vector<std::string>{"#preview"}));
}

TEST_F(EnterAppTest, WithoutAScreenSizeItOnlyResizesAndStillWires) {
    // The element is set but no screen size is, so what is left out below is due to the screen
    // alone.
    window.set_element("<div id=\"preview\">");
    const json reply = expose_api(*api).call("enter_app", json::array());
    EXPECT_EQ(reply, json({{"ok", true}}));
    const auto rec = window.record();
    EXPECT_EQ(rec.resizes, (std::vector<std::pair<int, int>>{{1120, 720}}));
    EXPECT_TRUE(rec.moves.empty());
    // Rounding is skipped along with the move when the screen size is unknown.
    EXPECT_EQ(rec.roundings, 0);
    EXPECT_EQ(rec.listener_selectors, (std::vector<std::string>{"#preview"}));
}

TEST_F(EnterAppTest, AFailedStepSkipsTheRestButNotTheWiring) {
    window.set_screen(std::make_pair(1920, 1080));
    window.set_element("<div id=\"preview\">");
    // The screen size is known here, so the missing move and rounding can only come from the
    // failed resize.
    window.fail_resize("window refused the size");
    EXPECT_EQ(expose_api(*api).call("enter_app", json::array()), json({{"ok", true}}));
    const auto rec = window.record();
    EXPECT_TRUE(rec.moves.empty());
    EXPECT_EQ(rec.roundings, 0);
    EXPECT_EQ(rec.listener_selectors.size(), 1u);
}

TEST_F(EnterAppTest, WithoutAWindowItStillRepliesAndLogsTheWiringFailure) {
    api->attach_window(nullptr);
    std::vector<std::string> lines;
    json reply;
    // The reply is assigned inside the callback and declared outside it, since the helper itself
    // returns just the logged lines.
    lines = dnd_lines_of([&] { reply = expose_api(*api).call("enter_app", json::array()); });
    EXPECT_EQ(reply, json({{"ok", true}}));
    // Stops the test on a wrong count, because the next line reads the first element.
    ASSERT_EQ(lines.size(), 1u);
    // A search from position 0 that must match at 0 is a prefix test; the reason after the prefix
    // is left open.
    EXPECT_EQ(lines[0].rfind("[dnd] wire failed: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace ovri::test
