// The real program's window around a conversion's end: the finished file offered to
// the desktop (its player, its folder, a notification when the user is elsewhere),
// and the questions asked before a file or a running conversion is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engine/frame_route.h"
#include "app_web/away_notice.h"
#include "engine/output_check.h"
#include "shell/single_instance.h"
#include "tests/gui/support/accessibility_check.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_desktop.h"
#include "tests/gui/support/private_screen.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// The size as the page writes it: three significant digits, decimal units.
std::string shown_size(std::uintmax_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int i = 0;
    while (v >= 1000 && i < 4) {
        v /= 1000;
        ++i;
    }
    char text[32];
    if (i == 0)
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    else
        std::snprintf(text, sizeof text, "%.*f %s", v < 10 ? 2 : v < 100 ? 1 : 0, v, units[i]);
    return text;
}

// This process's children running ffmpeg; with writing_output, only those writing a
// hidden temporary output (the conversion's, not the preview strip's).
int ffmpeg_children(bool writing_output = false) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read_text(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
        if (comm != "ffmpeg" || ppid != getpid()) continue;
        n += !writing_output || read_text(entry.path() / "cmdline").find(".part.mp4") != std::string::npos;
    }
    return n;
}

// Hidden temporary outputs left in folder.
std::vector<std::string> partial_outputs(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".part.") != std::string::npos) out.push_back(name);
    }
    return out;
}

class E2eResult : public ::testing::Test {
protected:
    // Calls window.Api.<op>(args) in the page: {"ok": reply} or {"error": message}.
    json page_call(const std::string& call) {
        static int n = 0;
        const std::string slot = "window.__call" + std::to_string(++n);
        app.eval("(" + call + ").then(r => { " + slot + " = {ok: r === undefined ? null : r}; }, e => { " + slot +
                 " = {error: e.message}; }), 0");
        if (!app.wait_page(slot + " !== undefined")) return nullptr;
        return app.eval(slot);
    }
    void choose(const fs::path& file) {
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {file});
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === " +
                                  json(file.filename().string()).dump()));
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
    }
    // Start answers once the host has said whether a file would be replaced.
    bool ended() {
        if (!app.wait_page("document.body.getAttribute('data-state') !== 'ready'")) return false;
        return app.wait_page("document.body.getAttribute('data-state') !== 'running'", std::chrono::seconds(240));
    }
    bool question_open(const std::string& kind) {
        return app.wait_page("!document.getElementById('confirm').hidden && "
                             "document.getElementById('confirm').getAttribute('data-kind') === '" + kind + "'");
    }
    bool question_closed() { return app.wait_page("document.getElementById('confirm').hidden"); }
    void key(const std::string& k) {
        app.eval("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: '" + k +
                 "', bubbles: true, cancelable: true})), 0");
    }
    bool visible(const std::string& id) {
        return app.eval("(() => { const e = document.getElementById('" + id +
                        "'); return !!e && e.offsetParent !== null && e.getClientRects().length > 0; })()") == true;
    }

    ScopedTmpdir tmp;
    TempDir media;
    TempDir desktop;
    RecordingDefaultApp player{desktop.path()};  // before the toolkit reads the XDG folders
    PrivateSessionBus bus;
    ScopedEnv bus_env{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    FakeDesktopServices services{bus.address()};
    TempDir paced;
    // Conversions at their clips' pace: the close asked during one still finds it running.
    AppSession app{tmp.path() / "stderr.txt", {}, with_paced_encoder(paced.path())};
};

TEST_F(E2eResult, DoneShowsWhereTheOutputWentAndItsActionsActOnItAlone) {
    const auto clip = make_clip(media / "Beach Day.mp4", {.seconds = 2.0, .width = 640, .height = 360});
    const auto out = media / "Beach Day_ovri_60fps.mp4";
    app.run([&] {
        choose(clip);
        // Nothing written yet: nothing to open, whatever the page names.
        EXPECT_EQ(page_call("Api.open_output()"), json({{"ok", {{"ok", false}}}}));
        EXPECT_EQ(page_call("Api.show_output('" + file_uri(clip) + "')"), json({{"ok", {{"ok", false}}}}));
        EXPECT_FALSE(visible("open-output"));
        app.click("start");
        ASSERT_TRUE(ended());
        ASSERT_EQ(app.state(), "done") << app.text_of("progress-note");
        EXPECT_EQ(app.text_of("progress-phase"), "Done ✓");
        EXPECT_EQ(app.text_of("progress-note"), "Saved: Beach Day_ovri_60fps.mp4");
        ASSERT_TRUE(app.wait_page("document.getElementById('result').classList.contains('ready')"));
        EXPECT_EQ(app.text_of("result-folder"), "In " + shown_folder(out.string()));
        // The size, and how the frames were made.
        EXPECT_EQ(app.text_of("result-size"),
                  shown_size(fs::file_size(out)) + " · " + frame_route_label(FrameRoute::motion, "60"));
        EXPECT_TRUE(visible("open-output"));
        EXPECT_TRUE(visible("show-output"));
        EXPECT_EQ(app.text_of("open-output"), "Open video");
        EXPECT_EQ(app.text_of("show-output"), "Show in folder");
        EXPECT_TRUE(app.snapshot("e2e_done_actions.png"));
        expect_accessible(app, "done, with its actions");

        // The file manager is asked to show the output itself.
        app.click("show-output");
        ASSERT_TRUE(eventually([&] { return services.shown().size() == 1; }));
        EXPECT_EQ(services.shown()[0], std::vector<std::string>{file_uri(out)});
        // The default player gets the output.
        app.click("open-output");
        ASSERT_TRUE(eventually([&] { return player.opened().size() == 1; }));
        EXPECT_EQ(player.opened()[0], out.string());

        // A page that names another file still acts on the output.
        EXPECT_EQ(page_call("Api.open_output('/etc/passwd')"), json({{"ok", {{"ok", true}}}}));
        EXPECT_EQ(page_call("Api.show_output('file:///etc/passwd')"), json({{"ok", {{"ok", true}}}}));
        ASSERT_TRUE(eventually([&] { return player.opened().size() == 2 && services.shown().size() == 2; }));
        EXPECT_EQ(player.opened()[1], out.string());
        EXPECT_EQ(services.shown()[1], std::vector<std::string>{file_uri(out)});

        // Without a file manager on the bus, the folder is opened instead.
        services.drop_file_manager();
        app.click("show-output");
        ASSERT_TRUE(eventually([&] { return player.opened().size() == 3; }));
        EXPECT_EQ(player.opened()[2], media.path().string());
        EXPECT_EQ(services.shown().size(), 2u);

        // Once the output is gone there is nothing to act on.
        fs::remove(out);
        EXPECT_EQ(page_call("Api.open_output()"), json({{"ok", {{"ok", false}}}}));
        app.click("open-output");
        EXPECT_TRUE(app.wait_page("document.getElementById('toast').classList.contains('show')"));
        EXPECT_EQ(player.opened().size(), 3u);
    });
}

TEST_F(E2eResult, AFileAlreadyThereIsToldAndReplacedOnlyWhenTheUserSaysSo) {
    const auto clip = make_clip(media / "take.mp4", {.seconds = 1.0});
    const auto out = media / "take_ovri_60fps.mp4";
    std::ofstream(out) << "the earlier output";
    app.run([&] {
        choose(clip);
        ASSERT_TRUE(app.wait_page("!document.getElementById('replace-note').hidden"));
        EXPECT_EQ(app.text_of("replace-text"), "Replaces take_ovri_60fps.mp4");
        // At 120 fps the output has another name, which is free.
        app.click("fps-120");
        EXPECT_TRUE(app.wait_page("document.getElementById('replace-note').hidden"));
        app.click("fps-60");
        EXPECT_TRUE(app.wait_page("!document.getElementById('replace-note').hidden"));

        // Declined with the button, then with Escape: nothing starts, nothing is written.
        for (const char* how : {"button", "escape"}) {
            SCOPED_TRACE(how);
            app.click("start");
            ASSERT_TRUE(question_open("replace"));
            EXPECT_EQ(app.text_of("confirm-title"), "Replace take_ovri_60fps.mp4?");
            EXPECT_TRUE(app.snapshot("e2e_replace_question.png"));
            EXPECT_EQ(app.eval("document.activeElement.id"), "confirm-no");  // the safe answer has the focus
            key("Tab");
            EXPECT_EQ(app.eval("document.activeElement.id"), "confirm-yes");
            key("Tab");
            EXPECT_EQ(app.eval("document.activeElement.id"), "confirm-no");
            if (std::string(how) == "button")
                app.click("confirm-no");
            else
                key("Escape");
            ASSERT_TRUE(question_closed());
            EXPECT_EQ(app.state(), "ready");
            EXPECT_EQ(app.eval("document.getElementById('start').disabled"), false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(app.state(), "ready");

        // Said yes: asked once and converted. The new file is this run's own: no warning
        // about it, until another file is chosen that would replace it.
        app.click("start");
        ASSERT_TRUE(question_open("replace"));
        app.click("confirm-yes");
        ASSERT_TRUE(question_closed());
        ASSERT_TRUE(ended());
        EXPECT_EQ(app.state(), "done") << app.text_of("progress-note");
        EXPECT_EQ(page_call("window.Api.output_status({})").value("ok", json()).value("exists", false), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(app.eval("document.getElementById('replace-note').hidden"), true);
        EXPECT_TRUE(app.eval("document.getElementById('confirm').hidden") == true);
    });
    EXPECT_NE(read_text(out), "the earlier output");
    EXPECT_EQ(stream_of(probe_json(out), "video").value("codec_name", ""), "h264");
}

TEST_F(E2eResult, TheEarlierOutputStaysWhenReplacingIsDeclined) {
    const auto clip = make_clip(media / "keep.mp4", {.seconds = 1.0});
    const auto out = media / "keep_ovri_60fps.mp4";
    std::ofstream(out) << "the earlier output";
    app.run([&] {
        choose(clip);
        app.eval("document.activeElement.blur(), 0");
        key("Enter");  // Start from the keyboard asks too
        ASSERT_TRUE(question_open("replace"));
        key("Escape");
        ASSERT_TRUE(question_closed());
        EXPECT_EQ(app.state(), "ready");
    });
    EXPECT_EQ(read_text(out), "the earlier output");
    EXPECT_TRUE(partial_outputs(media.path()).empty());
}

TEST_F(E2eResult, ClosingDuringAConversionAsksAndStopStopsIt) {
    // Long enough to outlast the questions below on a busy machine: 30 s of it convert in
    // about 7 s, and a run beside other window tests once finished before Stop.
    const auto clip = make_clip(media / "long.mp4", {.seconds = 120.0});
    const auto out = media / "long_ovri_60fps.mp4";
    bool closed = false;
    app.run([&] {
        choose(clip);
        app.click("start");
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'running' && "
                                  "parseFloat(document.getElementById('progress-percent').textContent) > 0"));
        // The first progress may come before the encoder has started (a slow build).
        EXPECT_TRUE(eventually([] { return ffmpeg_children(true) == 1; }));

        // The title bar's close button, then the window manager's: keep converting,
        // by the button and by Escape (which does not cancel while asking).
        app.click("btn-close");
        ASSERT_TRUE(question_open("close"));
        EXPECT_EQ(app.text_of("confirm-no"), "Keep converting");
        EXPECT_TRUE(app.snapshot("e2e_close_question.png"));
        app.click("confirm-no");
        ASSERT_TRUE(question_closed());
        app.request_close();
        ASSERT_TRUE(question_open("close"));
        key("Escape");
        ASSERT_TRUE(question_closed());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(app.state(), "running");
        EXPECT_TRUE(app.native_facts().has_value());
        EXPECT_EQ(ffmpeg_children(true), 1);

        // Stop and close.
        app.request_close();
        ASSERT_TRUE(question_open("close"));
        app.click("confirm-yes");
        closed = eventually([&] { return !app.native_facts().has_value(); });
    });
    EXPECT_TRUE(closed);
    end_program(app.api());  // what the program does once its window is gone
    EXPECT_EQ(ffmpeg_children(), 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(partial_outputs(media.path()).empty());
}

TEST_F(E2eResult, TheWindowManagersCloseClosesAtOnceWhenNothingRuns) {
    bool closed = false;
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        app.request_close();
        closed = eventually([&] { return !app.native_facts().has_value(); });
    });
    EXPECT_TRUE(closed);
}

// A second window of this process takes the focus, as another program's would.
class OtherWindow {
public:
    OtherWindow() {
        run_on_toolkit_thread([&] {
            w_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(w_), "elsewhere");
            gtk_window_move(GTK_WINDOW(w_), 0, 0);
            gtk_window_set_default_size(GTK_WINDOW(w_), 200, 100);
            gtk_widget_show_all(w_);
        });
    }
    void take_focus() {
        run_on_toolkit_thread([&] { gtk_window_present(GTK_WINDOW(w_)); });
    }
    ~OtherWindow() {
        run_on_toolkit_thread([&] { gtk_widget_destroy(w_); });
    }

private:
    GtkWidget* w_ = nullptr;
};

TEST_F(E2eResult, AConversionThatEndsWhileTheUserIsElsewhereIsNotified) {
    const auto clip = make_clip(media / "away.mp4", {.seconds = 1.0});
    auto instance = claim_single_instance();
    ASSERT_FALSE(instance->handed_over());
    auto opener = accept_files(app.window(), app.api(), *instance, {});
    app.api().set_run_end_listener(away_notifier(app.window(), *instance));
    app.run([&] {
        choose(clip);
        app.window().present();
        ASSERT_TRUE(eventually([&] { return app.window().is_active(); })) << "the window never got the focus";
        {
            // In front: the page says it all, the desktop hears nothing.
            app.click("start");
            ASSERT_TRUE(ended());
            ASSERT_EQ(app.state(), "done") << app.text_of("progress-phase") << " / " << app.text_of("progress-note");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(services.notifications().empty());
        }
        OtherWindow other;
        other.take_focus();
        ASSERT_TRUE(eventually([&] { return !app.window().is_active(); }));
        app.eval("document.getElementById('start').click(), 0");
        ASSERT_TRUE(question_open("replace"));
        app.click("confirm-yes");
        ASSERT_TRUE(eventually([&] { return services.notifications().size() == 1; }, std::chrono::seconds(120)));
        const auto n = services.notifications()[0];
        EXPECT_EQ(n.summary, "Conversion done");
        EXPECT_EQ(n.body, "Saved: away_ovri_60fps.mp4");
        EXPECT_EQ(n.desktop_entry, APP_ID);
        EXPECT_NE(std::find(n.actions.begin(), n.actions.end(), "default"), n.actions.end());
        // Clicking it brings the window back.
        services.click(n.id);
        EXPECT_TRUE(eventually([&] { return app.window().is_active(); }));
    });
    opener.reset();
}

}  // namespace
}  // namespace ovri::test
