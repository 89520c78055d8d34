// What the window remembers between runs, and where the output goes: the options, the
// chosen folder and the window's size and place come back after a restart; a broken
// settings file gives the defaults; a chosen folder that takes no file is told before
// Start.
#include <gtest/gtest.h>

#include "tests/gui/support/app_session.h"
#include "tests/support/small_disk.h"
#include "util/path_text.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// The folder dialog answering at once with the folder the test chose.
FolderDialog answering(const fs::path& folder) {
    // The folder is captured by value, since the dialog is called long after this function has
    // returned. The answer is given inside the call itself, so no real dialog opens and nothing
    // has to be clicked.
    return [folder](GtkWindow*, const FolderDialogRequest&, std::function<void(std::string)> answer) {
        answer(utf8_from_path(folder));
    };
}

bool checked(AppSession& app, const std::string& id) {
    return app.eval("document.getElementById('" + id + "').checked") == true;
}

// Parsing is told not to throw: text that is no complete JSON gives a discarded value, for which
// is_object() is false. Callers can therefore poll while the file is still being written.
json kept_settings(const fs::path& config) {
    const std::string text = read_text(config / "ovripro-converter" / "settings.json");
    return json::parse(text, nullptr, false);
}

TEST(E2eRemembered, OptionsFolderAndWindowSizeComeBackAfterARestart) {
    ScopedTmpdir tmp;
    TempDir config, media;
    // The accents and the apostrophe test the name's way through the page, the settings file and
    // the file system.
    const fs::path outputs = media / "Vidéos d'été";
    fs::create_directory(outputs);
    {
        // Both sessions share the config folder, but each has its own log, so the check at the end
        // sees only the second run's lines.
        AppSession app(tmp.path() / "stderr1.txt", {}, resolve_tool_paths(), config.path(), answering(outputs));
        app.run([&] {
            ASSERT_TRUE(app.ready_for_drops());
            // The kept settings reach the page some time after it loads. Clicks made earlier could
            // be overwritten by them.
            ASSERT_TRUE(app.wait_page("window.__settingsApplied === true"));
            // The defaults first, at the default size.
            EXPECT_TRUE(checked(app, "fps-60"));
            EXPECT_EQ(app.text_of("save-place"), "Next to the video");
            ASSERT_TRUE(eventually([&] {
                auto f = app.native_facts();
                return f && f->width == APP_SIZE.width && f->height == APP_SIZE.height;
            }));
            // A click toggles this box, and the kept options below show it ending up off.
            app.click("smooth");
            app.click("fps-120");
            app.click("codec-h265");
            app.click("rate-bitrate");
            // Setting a value from a script fires no event, so the input event is sent by hand for
            // the page to notice the change. The closing ", 0" makes the expression's result a
            // plain number.
            app.eval("(b => { b.value = '27'; b.dispatchEvent(new Event('input', {bubbles: true})); })("
                     "document.getElementById('bitrate')), 0");
            app.eval("(() => { for (const [id, value] of [['size', '1080'], ['sound', 'original']]) {"
                     " const s = document.getElementById(id); s.value = value;"
                     " s.dispatchEvent(new Event('change', {bubbles: true})); } return 0; })()");
            app.click("save-change");
            EXPECT_TRUE(app.wait_page("document.getElementById('save-place').textContent === " +
                                      json(utf8_from_path(outputs.filename())).dump()))
                << app.text_of("save-place");
            EXPECT_EQ(app.eval("document.getElementById('save-place').title"), utf8_from_path(outputs));
            EXPECT_TRUE(app.wait_page("!document.getElementById('save-beside').hidden"));
            // The host has written them down once the page stopped changing them.
            EXPECT_TRUE(eventually([&] {
                // The folder and the bitrate are both awaited, as a write made between the two
                // changes would hold only one. The fallbacks "" and 0.0 match neither wanted
                // value, so a missing key just means another try.
                const json kept = kept_settings(config.path());
                return kept.is_object() && kept["options"].value("outputFolder", "") == utf8_from_path(outputs) &&
                       kept["options"].value("bitrate", 0.0) == 27.0;
            }));
            app.window().resize(1000, 700);
            app.window().move(50, 60);
            // Moves and resizes are carried out by the window system in its own time, so all four
            // numbers are polled until they agree.
            EXPECT_TRUE(eventually([&] {
                auto f = app.native_facts();
                return f && f->width == 1000 && f->height == 700 && f->x == 50 && f->y == 60;
            }));
        });
    }
    // Read only after the first session has gone, so this is what the next start will find.
    const json kept = kept_settings(config.path());
    ASSERT_TRUE(kept.is_object()) << read_text(config / "ovripro-converter" / "settings.json");
    EXPECT_EQ(kept["window"], json({{"width", 1000}, {"height", 700}, {"x", 50}, {"y", 60}}));
    // The whole object is compared, so an extra or missing key fails too. gpu, rife and quality
    // were never touched and keep their defaults. The size was chosen as the text '1080' but is
    // stored as a number, while fps stays text.
    EXPECT_EQ(kept["options"], json({{"fps", "120"},
                                     {"codec", "h265"},
                                     {"gpu", true},
                                     {"rife", true},
                                     {"smooth", false},
                                     {"rate", "bitrate"},
                                     {"quality", 5},
                                     {"bitrate", 27.0},
                                     {"size", 1080},
                                     {"sound", "original"},
                                     {"outputFolder", utf8_from_path(outputs)}}));
    {
        // No folder dialog is passed this time: the folder shown below can only come from the
        // settings file.
        AppSession app(tmp.path() / "stderr2.txt", {}, resolve_tool_paths(), config.path());
        app.run([&] {
            ASSERT_TRUE(app.wait_page("window.__settingsApplied === true"));
            EXPECT_TRUE(checked(app, "fps-120"));
            EXPECT_TRUE(checked(app, "codec-h265"));
            EXPECT_TRUE(checked(app, "rate-bitrate"));
            EXPECT_FALSE(checked(app, "smooth"));
            EXPECT_EQ(app.eval("document.getElementById('bitrate').value"), "27");
            EXPECT_EQ(app.eval("[document.getElementById('size').value, document.getElementById('sound').value]"),
                      json({"1080", "original"}));
            EXPECT_EQ(app.text_of("save-place"), utf8_from_path(outputs.filename()));
            // Kept outside the polling function so that a failure can print the last place and
            // size seen.
            std::optional<NativeFacts> f;
            EXPECT_TRUE(eventually([&] {
                f = app.native_facts();
                return f && f->width == 1000 && f->height == 700 && f->x == 50 && f->y == 60;
            })) << (f ? std::to_string(f->x) + "," + std::to_string(f->y) + " " + std::to_string(f->width) + "x" +
                            std::to_string(f->height)
                      : "no window");
        });
        // A settings file that cannot be read gives one such line, as the next test shows; a good
        // one gives none.
        EXPECT_TRUE(app.log().lines_starting("[settings]").empty());
    }
}

TEST(E2eRemembered, ABrokenSettingsFileGivesTheDefaultsAndOneLogLine) {
    ScopedTmpdir tmp;
    TempDir config;
    fs::create_directories(config / "ovripro-converter");
    // Both closing braces are missing. The rate of 120 could still be picked out of the text, but
    // the test expects 60: nothing is taken from a broken file. The unnamed stream closes at the
    // end of this statement, so the text is on disk before the program starts.
    std::ofstream(config / "ovripro-converter" / "settings.json") << "{\"options\": {\"fps\": \"120\"";
    AppSession app(tmp.path() / "stderr.txt", {}, resolve_tool_paths(), config.path());
    app.run([&] {
        ASSERT_TRUE(app.wait_page("window.__settingsApplied === true"));
        EXPECT_TRUE(checked(app, "fps-60"));
        EXPECT_TRUE(checked(app, "codec-h264"));
        EXPECT_EQ(app.text_of("save-place"), "Next to the video");
    });
    EXPECT_EQ(app.log().lines_starting("[settings]").size(), 1u);
}

TEST(E2eSaveTo, AFolderThatTakesNoFileIsToldBeforeStart) {
    SmallDisk read_only("100k", true);
    // Without the mounted disk there is no folder that refuses files in this way, so the test is
    // skipped with the reason rather than failed.
    if (!read_only.mounted()) GTEST_SKIP() << read_only.why_not();
    ScopedTmpdir tmp;
    TempDir media;
    const auto clip = make_clip(media / "clip.mp4", {.seconds = 1.0});
    AppSession app(tmp.path() / "stderr.txt", {}, resolve_tool_paths(), {}, answering(read_only.path()));
    // The last words are the system's own text for a write refused by a read-only file system, so
    // the page must pass on the real cause.
    const std::string why =
        "The folder " + utf8_from_path(read_only.path()) + " does not take new files: Read-only file system";
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        ASSERT_TRUE(app.wait_page("window.__settingsApplied === true"));
        app.drop_at(app.centre_of("#preview"), {clip});
        // Start has to be on first; otherwise finding it off later would not show that the folder
        // turned it off.
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
        app.click("save-change");
        EXPECT_TRUE(app.wait_page("document.getElementById('replace-text').textContent === " + json(why).dump()))
            << app.text_of("replace-text");
        EXPECT_TRUE(app.wait_page("document.getElementById('start').disabled"));
        // Enter is the other way to start, and must be refused as the button is.
        app.eval("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})), 0");
        EXPECT_EQ(app.state(), "ready");
        // Back to the source's own folder: Start works again.
        app.click("save-beside");
        // Both conditions are in one expression, so they must hold at the same moment.
        EXPECT_TRUE(app.wait_page("!document.getElementById('start').disabled && "
                                  "document.getElementById('save-place').textContent === 'Next to the video'"));
    });
}

}  // namespace
}  // namespace ovri::test
