// The settings file on the real file system: what is written is read back; a broken,
// hand-edited or unreadable file gives the defaults (and one log line), never a crash.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/platform/temp_paths.h"
#include "shell/settings_store.h"

namespace ovri::test {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so every test starts with its own scratch folder,
// an empty log and no settings file.
class SettingsStore : public ::testing::Test {
protected:
    ScratchDir dir{"ovri-settings-test-"};
    // Built from dir, so dir must stay declared above it. The subfolder does not exist yet: the
    // round trips rely on write_settings to make it.
    fs::path file = dir.path() / "ovripro-converter" / "settings.json";
    std::vector<std::string> logged;
    SettingsLog log = [this](const std::string& line) { logged.push_back(line); };

    void write_text(const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test reads it; binary mode keeps bytes such as NUL and \xff as given.
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(SettingsStore, RoundTripKeepsEveryValue) {
    Settings s;
    s.options.fps = "120";
    s.options.codec = "h265";
    s.options.gpu = false;
    s.options.rife = false;
    s.options.smooth = false;
    s.options.rate = RateControl::average(27.5);
    s.options.output_folder = "/srv/vidéos/it's \"here\"";
    s.window = WindowGeometry{1234, 777, -20, 40, true};
    s.source_folder = "/home/me/Vidéos d'été";
    ASSERT_EQ(write_settings(file, s), "");
    const Settings back = read_settings(file, log);
    // One comparison covers every field settings_json writes. A field it left out would be missing
    // on both sides and pass unnoticed, hence the direct checks that follow.
    EXPECT_EQ(settings_json(back), settings_json(s));
    ASSERT_TRUE(back.window);
    EXPECT_TRUE(back.window->maximized);
    EXPECT_EQ(back.source_folder, s.source_folder);
    EXPECT_TRUE(logged.empty());
    // Nothing but the file itself is left in its folder.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(file.parent_path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"settings.json"});
}

TEST_F(SettingsStore, QualityModeAndNoWindowRoundTrip) {
    Settings s;
    s.options.rate = RateControl::constant(8);
    ASSERT_EQ(write_settings(file, s), "");
    const Settings back = read_settings(file, log);
    EXPECT_EQ(settings_json(back), settings_json(s));
    EXPECT_FALSE(back.window.has_value());
    EXPECT_EQ(back.source_folder, "");
}

TEST_F(SettingsStore, MissingFileGivesDefaultsQuietly) {
    const Settings back = read_settings(file, log);
    EXPECT_EQ(settings_json(back), settings_json(Settings{}));
    EXPECT_TRUE(logged.empty());
}

TEST_F(SettingsStore, BadFilesGiveDefaultsAndOneLogLine) {
    // Some entries are not JSON at all, others are valid JSON but not an object. The explicit
    // length 35 carries the text past its embedded NUL: 26 characters, the NUL, "garbage" and the
    // literal's own terminator.
    const std::vector<std::string> broken{
        "",
        "{",
        "not json at all",
        "[1, 2, 3]",
        "\"options\"",
        std::string("{\"options\": {\"fps\": \"120\"}\0garbage", 35),
        "\xff\xfe{}",
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        // The loop shares one fixture, so without this the count would grow from file to file.
        logged.clear();
        write_text(text);
        const Settings back = read_settings(file, log);
        EXPECT_EQ(settings_json(back), settings_json(Settings{}));
        EXPECT_EQ(logged.size(), 1u);
    }
}

TEST_F(SettingsStore, HandEditedValuesOutsideTheirRangeAreIgnored) {
    struct Case {
        const char* text;
        nlohmann::json options;  // what is read back, beside the defaults
        bool window;
    };
    // Values are judged one by one: a width of 50 or 1000.5 drops the whole window, yet fps 120
    // beside it is kept and read back as "120", while a bad x or maximized loses only itself.
    // Quality 99 and bitrate 500 come back as 10 and 40.
    const std::vector<Case> cases{
        {R"({"options": {"fps": "90", "codec": "vp9; rm -rf", "gpu": "yes"}})", {}, false},
        {R"({"options": {"outputFolder": "relative/folder"}})", {}, false},
        {R"({"options": {"outputFolder": 42}})", {}, false},
        {R"({"options": {"quality": 99, "bitrate": 500}})", {{"quality", 10}, {"bitrate", 40.0}}, false},
        {R"({"options": {"fps": 120}, "window": {"width": 50, "height": 700}})", {{"fps", "120"}}, false},
        {R"({"window": {"width": 1000.5, "height": 700}})", {}, false},
        {R"({"window": {"width": 1000, "height": 700, "x": "left"}})", {}, true},
        {R"({"window": {"width": 1000, "height": 700}, "extra": {"a": 1}})", {}, true},
        {R"({"window": {"width": 1000, "height": 700, "maximized": "yes"}, "source_folder": 7})", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        logged.clear();
        write_text(c.text);
        const Settings back = read_settings(file, log);
        nlohmann::json want = options_json(ConversionOptions{});
        // An empty {} in the table makes a null json, not an object, and update would throw on it.
        if (c.options.is_object()) want.update(c.options);
        EXPECT_EQ(options_json(back.options), want);
        EXPECT_EQ(back.window.has_value(), c.window);
        if (back.window) EXPECT_FALSE(back.window->x.has_value());
        if (back.window) EXPECT_FALSE(back.window->maximized);
        EXPECT_EQ(back.source_folder, "");
        // Unlike a file that cannot be parsed, a bad value inside a good one is not logged.
        EXPECT_TRUE(logged.empty());
    }
}

TEST_F(SettingsStore, UnreadableFileGivesDefaultsAndOneLogLine) {
    // A folder where the file should be cannot be read as one.
    fs::create_directories(file);
    // On Linux a folder can be opened for reading and fails only at the read, so a check on
    // opening alone would miss this.
    const Settings back = read_settings(file, log);
    EXPECT_EQ(settings_json(back), settings_json(Settings{}));
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(SettingsStore, WriteIntoAFolderThatCannotBeMadeSaysWhy) {
    write_text("x");
    const fs::path below = file / "settings.json";  // its folder is a file
    EXPECT_NE(write_settings(below, Settings{}), "");
}

TEST(SettingsFile, LivesInTheConfigFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards old only tells
    // unset from empty.
    const std::string kept = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/ovri-config-test", 1);
    EXPECT_EQ(settings_file(), fs::path("/tmp/ovri-config-test/ovripro-converter/settings.json"));
    // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') EXPECT_EQ(settings_file(), fs::path(home) / ".config/ovripro-converter/settings.json");
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this restore and later
    // tests in the process see the old environment.
    if (old) setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace ovri::test
