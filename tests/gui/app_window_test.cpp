// The very same main window the program builds, in-process, with the real page:
// its settings, and the page's close control ending the loop during a conversion.
#include <gtest/gtest.h>

#include <fstream>

#include "app_web/main_window.h"
#include "engine/tools.h"
#include "shell/toolkit.h"
#include "shell/window_operations.h"
#include "shell/window_toolkit_gtk.h"
#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/native_window.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

// An executable shell script: a desktop handler of our own.
fs::path write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The hidden partial outputs a conversion writes beside its source.
std::vector<fs::path> partial_outputs(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.front() == '.' && name.size() > 9 && name.substr(name.size() - 9) == ".part.mp4") out.push_back(e.path());
    }
    return out;
}

TEST(AppWindow, OpensCentredWithItsSettingsAndThePagesCloseEndsTheLoopDuringAConversion) {
    ScopedTmpdir tmp;
    TempDir media, config;
    ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());  // no remembered size from earlier runs
    const fs::path clip = make_clip(media / "long.mp4", {.seconds = 30.0});
    Toolkit toolkit(make_gtk_toolkit());
    Api api;  // as at start-up, with the tools beside this binary (the build's own)
    Window& window = create_main_window(toolkit, api);
    EXPECT_EQ(api.attached_window(), &window);
    Reports reports;
    window.on_loaded([&] { reports.add({{"loaded", true}}); });
    std::thread driver([&] {
        ASSERT_FALSE(reports.wait_for("loaded").is_null()) << "the page never loaded";
        std::optional<NativeFacts> facts;
        EXPECT_TRUE(eventually([&] {
            facts = native_facts(APP_TITLE);
            return facts && facts->x == 400 && facts->y == 180;  // the 1920x1080 screen of headless.sh
        }));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->title, "OvriPro Converter");
        EXPECT_FALSE(facts->decorated);
        // A bare X server's GTK prefers no dark look: the page's light background.
        EXPECT_EQ(facts->web_background, "#eef0f3");
        EXPECT_EQ(facts->width, 1120);
        EXPECT_EQ(facts->height, 720);
        // The program's own icon (packaging/ovripro-converter.png, 128x128), from beside the page.
        EXPECT_EQ(facts->icon_width, 128);
        EXPECT_EQ(facts->icon_height, 128);

        api.choose_source(clip.string());
        window.evaluate_script("Api.start_encode({fps: '60', codec: 'h264', gpu: false, rife: false, bitrate: 10}); 0");
        // Close once ffmpeg is writing its partial output.
        EXPECT_TRUE(eventually([&] { return !partial_outputs(media.path()).empty(); }, std::chrono::seconds(60)));
        // The page asks first while a conversion runs; the user says stop.
        window.evaluate_script("document.getElementById('btn-close').click(); 0");
        eventually([&] {
            window.evaluate_script(
                "if (!document.getElementById('confirm').hidden) document.getElementById('confirm-yes').click(); 0");
            return !native_facts(APP_TITLE);
        });
    });
    toolkit.run();  // returns only when the page's close destroyed the window
    driver.join();
    EXPECT_FALSE(native_facts(APP_TITLE)) << "the window still exists";
    api.attach_window(nullptr);

    // What the program does next: the conversion stops and leaves nothing behind.
    end_program(api);
    EXPECT_TRUE(partial_outputs(media.path()).empty());
    EXPECT_FALSE(fs::exists(media / "long_ovri_60fps.mp4"));
}

TEST(AppWindow, OpenUrlHandsOnlyWebAddressesToTheDesktop) {
    // A default handler of our own for web addresses and for local files records what it gets.
    TempDir home;
    const fs::path marker = home / "opened.txt";
    fs::create_directories(home / "data/applications");
    std::ofstream(home / "data/applications/ovri-recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
        << write_script(home / "record.sh", "echo \"$1\" >> '" + marker.string() + "'\n").string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;application/octet-stream;\n";
    fs::create_directories(home / "config");
    std::ofstream(home / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=ovri-recorder.desktop\n"
           "x-scheme-handler/https=ovri-recorder.desktop\ntext/plain=ovri-recorder.desktop\n";
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    std::ofstream(home / "local.txt") << "x";

    Api api;
    for (std::string url : {"file://" + (home / "local.txt").string(), std::string("javascript:alert(1)"),
                            std::string("ftp://example.org/"), std::string("https://example.org/\nfile:///etc")}) {
        EXPECT_EQ(api.open_url(url), nlohmann::json({{"ok", true}})) << url;
    }
    EXPECT_EQ(api.open_url("https://example.org/a?b=1"), nlohmann::json({{"ok", true}}));
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); })) << "the web address was not handed on";
    std::ifstream in(marker);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "https://example.org/a?b=1");
}

}  // namespace
}  // namespace ovri::test
