// The real program's window under a virtual screen: a file named when it starts, and
// files that later launches of the real program hand over, become the source.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/media_info.h"
#include "shell/single_instance.h"
#include "tests/gui/support/fake_desktop.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/private_screen.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// The only copy, with no later launches.
class OnlyCopy final : public SingleInstance {
public:
    bool handed_over() const override { return false; }
    void on_handover(HandoverHandler) override {}
    void notify(const std::string&, const std::string&) override {}
};

std::string file_name_shown_is(const std::string& name) {
    return "document.getElementById('file-name').textContent === " + json(name).dump();
}

// The real program started in folder with args, on this process's session bus; its
// exit code once it ended by itself (-1 when it kept running).
int launch_program(const fs::path& folder, const std::vector<std::string>& args, const fs::path& tmpdir) {
    std::vector<std::string> argv{"/usr/bin/env", "-C", folder.string(), "TMPDIR=" + tmpdir.string(),
                                  std::string(OVRI_BUILD_DIR) + "/ovripro-converter"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = start_child({argv, StdoutMode::Capture, StderrMode::Capture});
    auto out = child->communicate(std::chrono::seconds(30));
    return out ? out->exit_code : -1;
}

class E2eOpen : public ::testing::Test {
protected:
    ScopedTmpdir tmp;
    TempDir media;
};

TEST_F(E2eOpen, AFileNamedAtStartIsShownOnceThePageHasLoaded) {
    const auto clip = make_clip(media / "launch clip.mp4", {.seconds = 2.0, .width = 320, .height = 240});
    AppSession app{tmp.path() / "stderr.txt"};
    OnlyCopy instance;
    auto opener = accept_files(app.window(), app.api(), instance, {clip.string()});
    app.run([&] {
        // A summary sent before the page had its functions would be lost, and the name never shown.
        ASSERT_TRUE(app.wait_page(file_name_shown_is("launch clip.mp4"))) << app.text_of("file-name");
        EXPECT_EQ(app.api().shown_source(), clip.string());
        EXPECT_TRUE(app.wait_page("document.getElementById('file-meta').textContent === " +
                                  json(probe_media(real_ffprobe(), clip.string()).summary).dump()));
    });
    opener.reset();
    EXPECT_EQ(app.log().lines_starting("[open]"), std::vector<std::string>{"[open] choosing " + json(clip.string()).dump()});
}

TEST_F(E2eOpen, LaterLaunchesHandTheirFileToTheRunningWindow) {
    const auto first = make_clip(media / "first.mp4");
    fs::create_directories(media / "elsewhere");
    const auto second = make_clip(media / "elsewhere" / "second take.mp4");
    // This process is the running copy, on a session bus of its own that the launches share.
    PrivateSessionBus bus;
    ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    auto instance = claim_single_instance();
    ASSERT_FALSE(instance->handed_over());
    AppSession app{tmp.path() / "stderr.txt"};
    auto opener = accept_files(app.window(), app.api(), *instance, {});
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        // Started in the file's folder with a relative name, as a file manager does.
        EXPECT_EQ(launch_program(media.path(), {"first.mp4"}, tmp.path()), 0);
        ASSERT_TRUE(app.wait_page(file_name_shown_is("first.mp4"))) << app.text_of("file-name");
        EXPECT_EQ(app.api().shown_source(), first.string());

        // Several files: all join the list, and the first is shown.
        EXPECT_EQ(launch_program(media / "elsewhere", {"second take.mp4", "../first.mp4"}, tmp.path()), 0);
        ASSERT_TRUE(app.wait_page(file_name_shown_is("second take.mp4"))) << app.text_of("file-name");
        EXPECT_EQ(app.api().shown_source(), second.string());
        EXPECT_TRUE(eventually([&] { return app.api().queue_rows().size() == 3u; }));

        // No file: the window only comes to the front.
        EXPECT_EQ(launch_program(media.path(), {}, tmp.path()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(app.text_of("file-name"), "second take.mp4");
        EXPECT_EQ(app.api().shown_source(), second.string());
    });
    opener.reset();
    EXPECT_EQ(app.log().lines_starting("[open] choosing"),
              (std::vector<std::string>{"[open] choosing " + json(first.string()).dump(),
                                        "[open] choosing " + json(second.string()).dump() + " and 1 more"}));
}

}  // namespace
}  // namespace ovri::test
