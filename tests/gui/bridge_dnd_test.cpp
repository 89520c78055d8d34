// Drop wiring on the page's #preview and what a drop does.
#include <fstream>
#include <thread>

#include "engine/media_info.h"
#include "util/text_utils.h"
#include "shell/page_script.h"
#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class WireDnd : public ShellTest {};

TEST_F(WireDnd, RegistersOnceAndThenStaysQuiet) {
    window.set_element("<div id=\"preview\">");
    const auto first = dnd_lines_of([&] { api->listen_for_drops(); });
    EXPECT_EQ(first, (std::vector<std::string>{"[dnd] get_element(#preview) -> <div id=\"preview\">",
                                               "[dnd] drop listener registered"}));
    // Once registered, further calls return before the lookup, so they log nothing and the record
    // below still holds a single selector.
    const auto again = dnd_lines_of([&] {
        api->listen_for_drops();
        api->listen_for_drops();
    });
    EXPECT_TRUE(again.empty());
    const auto rec = window.record();
    EXPECT_EQ(rec.lookup_selectors, (std::vector<std::string>{"#preview"}));
    EXPECT_EQ(rec.listener_selectors, (std::vector<std::string>{"#preview"}));
}

TEST_F(WireDnd, TriesAgainUntilThePageHasTheDropArea) {
    // No element has been set yet, so the lookup finds none. That must not count as registered, or
    // the later call would never look again.
    const auto early = dnd_lines_of([&] { api->listen_for_drops(); });
    EXPECT_EQ(early, (std::vector<std::string>{"[dnd] get_element(#preview) -> (no element)"}));
    EXPECT_TRUE(window.record().listener_selectors.empty());

    window.set_element("<div id=\"preview\" class=\"drop\">");
    const auto later = dnd_lines_of([&] { api->listen_for_drops(); });
    EXPECT_EQ(later, (std::vector<std::string>{"[dnd] get_element(#preview) -> <div id=\"preview\" class=\"drop\">",
                                               "[dnd] drop listener registered"}));
    EXPECT_EQ(window.record().listener_selectors.size(), 1u);
}

TEST_F(WireDnd, AFailingLookupIsLoggedAndRetried) {
    window.fail_lookup("page not loaded");
    const auto failed = dnd_lines_of([&] { api->listen_for_drops(); });
    EXPECT_EQ(failed, (std::vector<std::string>{"[dnd] wire failed: std::runtime_error: page not loaded"}));

    window.fail_lookup({});
    // The retry runs on another window, which shows that a failed lookup leaves nothing behind
    // that blocks a later registration. Its two log lines are the lookup and the registration.
    FakeWindow healthy;
    healthy.set_element("<div id=\"preview\">");
    api->attach_window(&healthy);
    const auto retried = dnd_lines_of([&] { api->listen_for_drops(); });
    EXPECT_EQ(retried.size(), 2u);
    EXPECT_EQ(healthy.record().listener_selectors.size(), 1u);
    api->attach_window(&window);  // healthy goes before the host
}

TEST_F(WireDnd, CallersAtTheSameTimeRegisterOneListener) {
    window.set_element("<div id=\"preview\">");
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { api->listen_for_drops(); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(window.record().listener_selectors.size(), 1u);
    // One lookup for eight callers: lookup and registration act as one step, so no caller starts a
    // lookup of its own while another is between the two.
    EXPECT_EQ(window.record().lookups, 1);
}

class DropTest : public ShellTest {
protected:
    void SetUp() override {
        window.set_element("<div id=\"preview\">");
        // Registers ahead of each test and discards the log lines, so that drop() returns just
        // those of the drop itself.
        dnd_lines_of([&] { api->listen_for_drops(); });
    }
    std::vector<std::string> drop(const json& event) {
        return dnd_lines_of([&] { window.drop(event); });
    }
};

// Every entry with a local path joins the list; the first of them is shown.
TEST_F(DropTest, EveryEntryWithALocalPathIsAddedAndTheFirstShown) {
    struct Case {
        const char* what;
        json event;
        std::string source;  // "" leaves the earlier source
        std::string line;
    } cases[] = {
        {"only the second of three has a path",
         drop_event({dropped_file("a", ""), dropped_file("b", "/m/b.mp4"), dropped_file("c", "")}), "/m/b.mp4",
         "[dnd] drop fired; files=3 path=\"/m/b.mp4\""},
        {"two with paths", drop_event({dropped_file("x", "/m/x.mov"), dropped_file("y", "/m/y.mov")}), "/m/x.mov",
         "[dnd] drop fired; files=2 path=\"/m/x.mov\" and 1 more"},
        {"an empty path is no path", drop_event({json{{"name", "e"}, {"fullPath", ""}}, dropped_file("f", "/m/f.mkv")}),
         "/m/f.mkv", "[dnd] drop fired; files=2 path=\"/m/f.mkv\""},
        {"text from another program", drop_event({dropped_file("snippet", "")}), "",
         "[dnd] drop fired; files=1 path=(none)"},
        {"no files list", json{{"dataTransfer", json::object()}}, "", "[dnd] drop fired; files=0 path=(none)"},
        {"no dataTransfer", json::object(), "", "[dnd] drop fired; files=0 path=(none)"},
        {"files is not a list", json{{"dataTransfer", {{"files", "x"}}}}, "", "[dnd] drop fired; files=0 path=(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets a known source before each case, so a drop without a path can be seen to leave it
        // alone and no case depends on the one before.
        api->choose_source("/m/earlier.mp4");
        EXPECT_EQ(drop(c.event), std::vector<std::string>{c.line});
        EXPECT_EQ(api->shown_source(), c.source.empty() ? "/m/earlier.mp4" : c.source);
    }
    EXPECT_EQ(api->queue_rows().size(), 4u);  // b, x, y, f
    // Only the drops that named a file told the page; none of these files exist,
    // so each arrives with an empty summary and says so.
    const std::string gone = "No such file";
    auto loaded = page->starting_with("ovriFileLoaded(");
    // Calls for earlier.mp4 come from the choice made before each case, not from a drop, so they
    // are taken out. Three calls remain for four queued files, because y.mov came second in its
    // drop and was queued without being shown.
    std::erase(loaded, file_loaded_script("earlier.mp4", "", gone));
    EXPECT_EQ(loaded,
              (std::vector<std::string>{file_loaded_script("b.mp4", "", gone), file_loaded_script("x.mov", "", gone),
                                        file_loaded_script("f.mkv", "", gone)}));
}

// Two quick drops: the first file's summary is still being read when the second
// arrives. Only the second is shown, since it is what Start converts.
TEST_F(DropTest, ASummaryForAFileNoLongerCurrentIsNeverSent) {
    const auto slow = make_clip(tmp.path() / "slow.mp4", {.seconds = 1.0});
    const auto quick = make_clip(tmp.path() / "quick.mp4", {.seconds = 1.0});
    ToolPaths tools = real_tools();
    tools.ffprobe = install_standin("ffmpeg", tmp.path() / "tool",
                                    "if_args=slow.mp4\nsleep_ms=1500\nend\nexec=" + tools.ffprobe, "ffprobe")
                        .string();
    // The fixture's Api was built with other tools, so it is replaced. The window, the page sink
    // and the drop listener belonged to the old one and have to be set up again before a drop can
    // arrive.
    api = std::make_unique<Api>(tools);
    api->attach_window(&window);
    api->set_page_sink(page->sink());
    dnd_lines_of([&] { api->listen_for_drops(); });
    std::thread first([&] { window.drop(drop_event({dropped_file("slow.mp4", slow.string())})); });
    // The second drop comes about 300 ms into the 1500 ms sleep, while the first summary is still
    // pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    window.drop(drop_event({dropped_file("quick.mp4", quick.string())}));
    // Waits until the slow drop has finished, since its late summary must have had its chance to
    // be sent before the calls are counted.
    first.join();

    EXPECT_EQ(api->shown_source(), quick.string());
    const auto loaded = page->starting_with("ovriFileLoaded(");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(call_arguments(loaded[0], "ovriFileLoaded")[0], "quick.mp4");
}

TEST_F(DropTest, AVideoArrivesWithItsSummaryAndThenItsStrip) {
    const auto clip = make_clip(tmp.path() / "drop.mp4", {.seconds = 2.0, .width = 640, .height = 360});
    drop(drop_event({dropped_file("drop.mp4", clip.string())}));
    EXPECT_EQ(api->shown_source(), clip.string());
    // Read without waiting: the summary call is made before the drop returns. The strip follows
    // later and is waited for below.
    const auto loaded = page->starting_with("ovriFileLoaded(");
    ASSERT_EQ(loaded.size(), 1u);
    const json args = call_arguments(loaded[0], "ovriFileLoaded");
    const MediaInfo info = probe_media(real_ffprobe(), clip.string());
    ASSERT_EQ(args.size(), 4u) << loaded[0];
    EXPECT_EQ(json({args[0], args[1], args[2]}), json({"drop.mp4", info.summary, ""}));
    // The fourth argument is an object with the unrounded duration in seconds; the comparison
    // allows half a millisecond of difference.
    EXPECT_NEAR(args[3].value("duration", 0.0), info.duration, 0.0005);  // for the page's size estimate
    EXPECT_NE(args[1].get<std::string>().find("640×360"), std::string::npos);
    EXPECT_TRUE(pure_ascii(loaded[0])) << loaded[0];
    // The multiplication sign travels as an escape in the raw call and is a real character again
    // once the arguments are parsed, as in the check for 640×360 above.
    EXPECT_NE(loaded[0].find("\\u00d7"), std::string::npos) << loaded[0];

    ASSERT_TRUE(wait_for_call("ovriPreview("));
    const json strip = call_arguments(page->starting_with("ovriPreview(")[0], "ovriPreview")[0];
    EXPECT_EQ(strip.size(), 16u);
}

TEST_F(DropTest, AFileThatIsNoVideoStillBecomesTheSourceWithoutAStrip) {
    const auto notes = tmp.path() / "notes.txt";
    std::ofstream(notes) << "not a video\n";
    drop(drop_event({dropped_file("notes.txt", notes.string())}));
    EXPECT_EQ(api->shown_source(), notes.string());
    EXPECT_EQ(page->starting_with("ovriFileLoaded("),
              std::vector<std::string>{file_loaded_script("notes.txt", "", "This file cannot be read as a video")});
    // The page says at once that there is no preview, instead of waiting for one.
    EXPECT_EQ(page->starting_with("ovriPreview("), std::vector<std::string>{"ovriPreview([])"});

    // A video dropped afterwards brings its strip.
    const auto clip = make_clip(tmp.path() / "after.mp4", {.seconds = 1.0});
    drop(drop_event({dropped_file("after.mp4", clip.string())}));
    // Waits for a strip with image data in it. The shorter "ovriPreview(" would match the empty
    // call already sent for notes.txt and return at once.
    ASSERT_TRUE(wait_for_call("ovriPreview([\"data:"));
    EXPECT_EQ(page->starting_with("ovriPreview(").size(), 2u);
}

TEST_F(DropTest, AnyNameArrivesUnchangedAndCannotRunAsScript) {
    // The page gets the part after the last separator, while the source keeps the whole path. For
    // "dir\it's ü.mp4" the backslash is an ordinary character of the name on disk, yet the page
    // shows "it's ü.mp4".
    struct Case {
        std::string on_disk, name;  // a backslash separates, as a slash does
    } cases[] = {
        {"it's \"quoted\".mp4", "it's \"quoted\".mp4"},
        {"two\nlines\r\t.mov", "two\nlines\r\t.mov"},
        {"Überschrift – 日本語 🎬.mkv", "Überschrift – 日本語 🎬.mkv"},
        {"\");alert(1);(\".webm", "\");alert(1);(\".webm"},
        {"<b onmouseover=alert(1)>x\u2028\u2029.avi", "<b onmouseover=alert(1)>x\u2028\u2029.avi"},
        {"dir\\it's ü.mp4", "it's ü.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_disk);
        const std::string path = (tmp.path() / c.on_disk).string();
        // The file has to exist, or the call would carry "No such file" in place of the message
        // expected below.
        std::ofstream(path) << "x";
        drop(drop_event({dropped_file(c.on_disk, path)}));
        const std::string call = page->starting_with("ovriFileLoaded(").back();
        EXPECT_TRUE(pure_ascii(call)) << call;
        // A raw line break inside a quoted script string would be a syntax error, so it has to
        // arrive escaped.
        EXPECT_EQ(call.find('\n'), std::string::npos);
        EXPECT_EQ(call_arguments(call, "ovriFileLoaded"), json({c.name, "", "This file cannot be read as a video"}));
        EXPECT_EQ(api->shown_source(), path);
    }
}

TEST(JsonAsciiString, EscapesWhatCouldEndTheCallAndEverythingNonAscii) {
    // Characters above U+FFFF become two escapes: for U+1F3AC, subtracting 0x10000 leaves 0xF3AC,
    // whose upper bits 0x3C give d83c and whose lower ten bits 0x3AC give dfac. The single quote
    // stays as it is, because the literal is delimited by double quotes.
    struct Case {
        std::string text, literal;
    } cases[] = {
        {"plain.mp4", "\"plain.mp4\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"a\nb", "\"a\\nb\""},
        {"'", "\"'\""},
        {"1920×1080 · 30 fps", "\"1920\\u00d71080 \\u00b7 30 fps\""},
        {"🎬", "\"\\ud83c\\udfac\""},
        {"\u2028", "\"\\u2028\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_ascii_string(c.text), c.literal) << c.text;
}

TEST_F(DropTest, BrokenUtf8InANameIsReplacedNotPassedOn) {
    // Neither 0xff nor 0xfe can occur in UTF-8, so each is replaced by its own U+FFFD and two
    // appear in the call. The name shown comes from the path, not from the "bad" given with the
    // drop.
    const std::string name = "bad\xff\xfe name.mp4";
    drop(drop_event({dropped_file("bad", "/m/" + name)}));
    const std::string call = page->starting_with("ovriFileLoaded(").back();
    EXPECT_TRUE(pure_ascii(call)) << call;
    EXPECT_EQ(call, "ovriFileLoaded(\"bad\\ufffd\\ufffd name.mp4\",\"\",\"No such file\")");
}

}  // namespace
}  // namespace ovri::test
