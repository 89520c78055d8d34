// The real program's window: choosing a file through the dialog seam, entering the
// main screen, and what the page can and cannot call.
#include <gtest/gtest.h>

#include "engine/media_info.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_file_dialog.h"
#include "tests/gui/support/private_screen.h"

#include <cstdio>
#include <fstream>

namespace ovri::test {
namespace {

using nlohmann::json;

class E2eBrowse : public ::testing::Test {
protected:
    // Calls window.Api.<op>(args) in the page and waits for the outcome:
    // {"ok": reply} or {"error": message}.
    json page_call(const std::string& call) {
        static int n = 0;
        const std::string slot = "window.__call" + std::to_string(++n);
        app.eval("(" + call + ").then(r => { " + slot + " = {ok: r === undefined ? null : r}; }, e => { " + slot +
                 " = {error: (e instanceof Error) + ':' + e.message}; }), 0");
        if (!app.wait_page(slot + " !== undefined")) return nullptr;
        return app.eval(slot);
    }

    ScopedTmpdir tmp;
    TempDir media;
    FakeFileDialog dialog;
    AppSession app{tmp.path() / "stderr.txt", dialog.dialog()};
};

TEST_F(E2eBrowse, AChoiceShowsInThePageAndACancelChangesNothing) {
    const auto clip = make_clip(media / "Chosen Clip.mov", {.seconds = 2.0, .width = 480, .height = 270});
    dialog.answer_with({clip.string()});
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        // The page's own Browse button.
        app.click("browse");
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'Chosen Clip.mov'"));
        const MediaInfo info = probe_media(real_ffprobe(), clip.string());
        const std::string meta = info.summary;
        EXPECT_NE(meta.find("480×270"), std::string::npos);
        // The name shows while the file is read; its summary follows.
        EXPECT_TRUE(app.wait_page("document.getElementById('file-meta').textContent === " + json(meta).dump()))
            << app.text_of("file-meta");
        EXPECT_EQ(app.api().shown_source(), clip.string());
        EXPECT_TRUE(app.wait_page("document.getElementById('preview').getAttribute('data-frames') === '16'"));

        // The reply itself, as the page receives it.
        EXPECT_EQ(page_call("Api.browse()"),
                  json({{"ok", {{"path", clip.string()}, {"name", "Chosen Clip.mov"}, {"meta", meta},
                                {"duration", info.duration}}}}));

        dialog.answer_with({});  // the user closes the dialog
        EXPECT_EQ(page_call("Api.browse()"), json({{"ok", json::object()}}));
        app.click("browse");
        EXPECT_TRUE(eventually([&] { return dialog.shown().size() >= 4; }));
        page_call("Api.rife_status()");  // one more round trip after the page's own call
        EXPECT_EQ(app.api().shown_source(), clip.string());
        EXPECT_EQ(app.text_of("file-name"), "Chosen Clip.mov");
        EXPECT_EQ(app.text_of("file-meta"), meta);
        // The reply above chose the file anew, so its strip comes again.
        EXPECT_TRUE(app.wait_page("document.getElementById('preview').getAttribute('data-frames') === '16'"));
    });
    const auto asked = dialog.shown();
    ASSERT_GE(asked.size(), 4u);
    ASSERT_EQ(asked[0].size(), 2u);
    EXPECT_EQ(asked[0][0].label, "Video (*.mp4;*.mov;*.mkv;*.avi;*.webm)");
    EXPECT_EQ(asked[0][1].label, "All files (*.*)");
    for (const char* p : {"*.mp4", "*.MP4", "*.mov", "*.MOV", "*.mkv", "*.MKV", "*.avi", "*.AVI", "*.webm", "*.WEBM"}) {
        EXPECT_NE(std::find(asked[0][0].patterns.begin(), asked[0][0].patterns.end(), p), asked[0][0].patterns.end())
            << p;
    }
    EXPECT_EQ(asked[0][1].patterns, std::vector<std::string>{"*"});
    // Titled, and opened where the last video was chosen (nowhere yet the first time).
    const auto requests = dialog.requests();
    EXPECT_EQ(requests[0].title, "Choose videos to convert");
    EXPECT_EQ(requests[0].start_folder, "");
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].start_folder, media.path().string()) << i;
}

// GTK's own dialog where no portal serves: its title, the last folder as the place it
// opens in (kept from an earlier run), and a size within a 1366 x 768 screen.
TEST(E2eBrowseDesktopDialog, HasItsTitleOpensInTheLastFolderAndFitsASmallScreen) {
    PrivateScreen screen("1366x768");
    ScopedTmpdir tmp;
    TempDir config, media;
    fs::create_directories(config / "ovripro-converter");
    std::ofstream(config / "ovripro-converter" / "settings.json")
        << json({{"source_folder", media.path().string()}}).dump();
    AppSession app{tmp.path() / "stderr.txt", {}, resolve_tool_paths(), config.path()};
    struct Seen {
        std::string title, folder;
        int width = 0, height = 0, natural_height = 0;
        GdkRectangle area{};  // the monitor's work area
    };
    std::optional<Seen> seen;
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        app.eval("Api.browse().then(r => { window.__browsed = r; }, e => { window.__browsed = String(e); }), 0");
        auto look = [&] {
            run_on_toolkit_thread([&] {
                GList* windows = gtk_window_list_toplevels();
                for (GList* l = windows; l; l = l->next) {
                    if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
                    GtkWindow* d = GTK_WINDOW(l->data);
                    Seen s;
                    s.title = gtk_window_get_title(d) ? gtk_window_get_title(d) : "";
                    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
                    s.folder = folder ? folder : "";
                    g_free(folder);
                    gtk_window_get_size(d, &s.width, &s.height);
                    GtkRequisition natural;
                    gtk_widget_get_preferred_size(GTK_WIDGET(d), nullptr, &natural);
                    s.natural_height = natural.height;
                    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(d));
                    gdk_monitor_get_workarea(gdk_display_get_monitor(display, 0), &s.area);
                    seen = s;
                }
                g_list_free(windows);
            });
            return seen && !seen->folder.empty() && seen->height <= seen->area.height && seen->width <= seen->area.width;
        };
        EXPECT_TRUE(eventually(look));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->title, "Choose videos to convert");
        EXPECT_EQ(seen->folder, media.path().string());
        // GTK gives its dialog 1096 x 822 here; the screen is the test's own where it runs alone.
        EXPECT_LE(seen->height, seen->area.height) << "natural height " << seen->natural_height;
        EXPECT_LE(seen->width, seen->area.width);
        std::printf("file dialog on a %dx%d work area: %dx%d\n", seen->area.width, seen->area.height, seen->width,
                    seen->height);
        // Cancelled: the page's call ends with no choice.
        run_on_toolkit_thread([] {
            GList* windows = gtk_window_list_toplevels();
            for (GList* l = windows; l; l = l->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            g_list_free(windows);
        });
        EXPECT_TRUE(app.wait_page("window.__browsed !== undefined"));
        EXPECT_EQ(app.eval("window.__browsed"), json::object());
    });
}

TEST_F(E2eBrowse, ThePageReachesOnlyThePublicOperations) {
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        EXPECT_EQ(app.eval("Object.keys(window.Api).sort()"),
                  json({"browse", "cancel", "choose_output_folder", "clear_finished", "close", "enter_app",
                        "forget_queue", "hardware_encoders", "minimize", "move_row", "open_output", "open_url",
                        "output_status", "queue_outputs", "remember_options", "remove_row", "restore_queue",
                        "rife_status", "saved_queue", "select_row", "settings", "show_output", "size_estimate",
                        "start_encode", "toggle_maximize", "window_state"}));
        EXPECT_EQ(app.eval("typeof window.Api.choose_source"), "undefined");
        EXPECT_EQ(page_call("Api.rife_status()")["ok"]["installed"], false);

        // Going round the page's Api object to the message channel itself.
        for (const char* op : {"_set_source", "choose_source", "handle_drop", "_js", "no_such_thing"}) {
            SCOPED_TRACE(op);
            const json got = page_call("window.webkit.messageHandlers.ovriApi.postMessage(JSON.stringify({op: '" +
                                       std::string(op) + "', args: ['/etc/passwd']}))");
            ASSERT_TRUE(got.contains("error")) << got;
            EXPECT_NE(got["error"].get<std::string>().find(op), std::string::npos) << got;
        }
        EXPECT_EQ(app.api().shown_source(), "");
    });
}

TEST_F(E2eBrowse, EnteringTheMainScreenCentresTheWindowAndWiresDropsOnce) {
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        EXPECT_EQ(page_call("Api.enter_app()"), json({{"ok", {{"ok", true}}}}));
        // 1920 x 1080 virtual screen: (1920 - 1120) / 2, (1080 - 720) / 2.
        EXPECT_TRUE(eventually([&] {
            auto facts = app.native_facts();
            return facts && facts->x == 400 && facts->y == 180 && facts->width == 1120 && facts->height == 720;
        }));
    });
    EXPECT_EQ(app.log().lines_starting("[dnd] drop listener registered").size(), 1u);
    EXPECT_EQ(app.log().lines_starting("[dnd] get_element").size(), 1u);
}

}  // namespace
}  // namespace ovri::test
