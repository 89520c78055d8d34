// The frameless window behaves like a framed one under real pointer and keys (XTEST
// through xdotool): its maximise button and a double-click on its title maximise and
// restore it (under a window manager), its edges resize it down to its minimum, and
// the output's name and folder are selected with a drag and copied with Ctrl+C.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_file_dialog.h"
#include "tests/gui/support/private_screen.h"
#include "tests/gui/support/real_input.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// Gives a point in the argument order of xdotool's mousemove, x then y, so (1919, 1079) becomes
// "1919 1079".
std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// A point of the page (view coordinates) on the screen.
std::pair<int, int> on_screen(AppSession& app, std::pair<int, int> point) {
    // The window's place is read anew on each call, because drags and maximising move it between
    // two uses. A point of (10, 20) in a window at (400, 180) gives (410, 200). With no window the
    // answer is (-1, -1), which lies off the screen.
    const auto facts = app.native_facts();
    if (!facts) return {-1, -1};
    return {facts->x + point.first, facts->y + point.second};
}

// Moves the real pointer to the element's centre, waits 0.3 s so that the page sees it arrive,
// then runs the rest of the xdotool command. That rest is one left click by default. A caller can
// pass a repeated click for a double-click, or an empty string to leave the pointer resting there.
void real_click(AppSession& app, const std::string& selector, const std::string& clicks = "click 1") {
    const auto [x, y] = on_screen(app, app.centre_of(selector));
    xdotool("mousemove " + at(x, y) + " sleep 0.3 " + clicks);
}

// A real drag with the left button from one screen point to another, in small steps.
void real_drag(std::pair<int, int> from, std::pair<int, int> to) {
    // The whole gesture is collected into one xdotool command, so that press, moves and release
    // run in order with fixed pauses between them.
    std::string steps = "mousemove " + at(from.first, from.second) + " sleep 0.3 mousedown 1 sleep 0.2";
    for (int i = 1; i <= 10; ++i) {
        // Multiplying before dividing keeps short distances alive in integer arithmetic: over 5
        // pixels, step 1 adds 5 * 1 / 10 = 0 and step 10 adds exactly 5, while 5 / 10 first would
        // give 0 at each step. Step 10 lands on the target itself, and negative distances work the
        // same way.
        const int x = from.first + (to.first - from.first) * i / 10, y = from.second + (to.second - from.second) * i / 10;
        steps += " mousemove " + at(x, y) + " sleep 0.08";
    }
    // The pause before the release lets the last move take effect while the button is still down.
    xdotool(steps + " sleep 0.2 mouseup 1");
}

// True for an exact match alone, and false while there is no window. Size changes reach the window
// some time after the click, so the tests poll this through eventually instead of asking once.
bool window_is(AppSession& app, bool maximized, int width, int height) {
    const auto f = app.native_facts();
    return f && f->maximized == maximized && f->width == width && f->height == height;
}

// Asks GTK for the clipboard's text and blocks until the answer comes. The answer is delivered by
// the toolkit's main loop, so this must be called from another thread, or the wait would hold up
// the very callback it waits for. No text and no answer both give an empty string.
std::string clipboard_text() {
    auto text = std::make_shared<std::promise<std::string>>();
    auto future = text->get_future();
    run_on_toolkit_thread([&] {
        // The request returns at once and the callback may run after this function has given up.
        // The callback therefore gets its own heap-held share of the promise, which keeps it alive
        // however late the answer is.
        gtk_clipboard_request_text(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            [](GtkClipboard*, const gchar* got, gpointer p) {
                // GTK passes the callback a bare pointer. Taking it into a unique_ptr frees the
                // heap-held share when the callback ends.
                std::unique_ptr<std::shared_ptr<std::promise<std::string>>> slot(
                    static_cast<std::shared_ptr<std::promise<std::string>>*>(p));
                (*slot)->set_value(got ? got : "");
            },
            new std::shared_ptr<std::promise<std::string>>(text));
    });
    // After 30 s without an answer the result is empty, so a polling caller simply tries again.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {};
    return future.get();
}

TEST(E2eWindowFrame, MaximisesAndRestoresByItsButtonAndByADoubleClickOnTheTitle) {
    const std::string display = window_display();  // before the toolkit opens one
    ScopedTmpdir tmp;
    TempDir config;
    // Declared outside the block below, so that it outlives the first session and also serves the
    // second one, which needs it to open maximised.
    PrivateWindowManager wm((tmp.path() / "wm_ready").string());
    {
        // The inner block ends this session before the settings file is read and before a second
        // session starts on the same config folder.
        AppSession app{tmp.path() / "stderr.txt", {}, resolve_tool_paths(), config.path()};
        // A failed ASSERT inside this lambda returns from the lambda alone; the checks after the
        // block still run.
        app.run([&] {
            ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
            ASSERT_TRUE(eventually([&] { return window_is(app, false, 1120, 720); }));
            EXPECT_EQ(app.eval("document.getElementById('btn-maximize').getAttribute('aria-label')"), "Maximize");

            // The button, between Minimise and Close.
            EXPECT_EQ(app.eval("document.getElementById('btn-maximize').previousElementSibling.id"), "btn-minimize");
            EXPECT_EQ(app.eval("document.getElementById('btn-maximize').nextElementSibling.id"), "btn-close");
            real_click(app, "#btn-maximize");
            // The maximised window is expected to cover the whole 1920x1080 screen, and a window
            // that merely grew does not pass.
            ASSERT_TRUE(eventually([&] { return window_is(app, true, 1920, 1080); }));
            EXPECT_TRUE(app.wait_page("document.getElementById('btn-maximize').getAttribute('aria-label') === 'Restore' "
                                      "&& document.body.classList.contains('maximized')"));
            // No resize edges on a maximised window, and no rounded corners: its very
            // corner pixel is the page's.
            EXPECT_EQ(app.eval("getComputedStyle(document.querySelector('[data-window-resize=se]')).display"), "none");
            // The listener sits on the window in the capture phase, so it records a press before a
            // handler further down the page could stop it. The closing 0 gives eval a plain number
            // to return.
            app.eval("(window.__presses = [], addEventListener('mousedown', e => __presses.push([e.screenX, e.screenY]), true), 0)");
            // Pixels count from 0, so (1919, 1079) is the last one of a 1920x1080 screen. A press
            // there reaches the page only if the window's shape includes its corner.
            xdotool("mousemove 1919 1079 sleep 0.3 click 1");
            EXPECT_TRUE(app.wait_page("__presses.some(p => p[0] === 1919 && p[1] === 1079)")) << app.eval("__presses");
            real_click(app, "#btn-maximize");
            ASSERT_TRUE(eventually([&] { return window_is(app, false, 1120, 720); }));
            EXPECT_TRUE(app.wait_page("document.getElementById('btn-maximize').getAttribute('aria-label') === 'Maximize'"));

            // A double-click on the title bar, beside its buttons.
            real_click(app, ".titlebar .spacer", "click --repeat 2 --delay 120 1");
            // The two clicks are 120 ms apart, close enough to count as one double-click. Waiting
            // for the new size before the next pair keeps four clicks from running together.
            ASSERT_TRUE(eventually([&] { return window_is(app, true, 1920, 1080); }));
            real_click(app, ".titlebar .spacer", "click --repeat 2 --delay 120 1");
            ASSERT_TRUE(eventually([&] { return window_is(app, false, 1120, 720); }));

            // Closed while maximised: the normal size is what is kept.
            real_click(app, "#btn-maximize");
            // The session must not end before the window is really maximised, or the settings
            // would describe the state before the click.
            ASSERT_TRUE(eventually([&] { return window_is(app, true, 1920, 1080); }));
        });
    }
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // the is_object check below stops the test on it.
    const json kept = json::parse(read_text(config / "ovripro-converter" / "settings.json"), nullptr, false);
    ASSERT_TRUE(kept.is_object());
    // The file must hold 1120x720 together with the maximised flag. Had 1920x1080 been kept, the
    // next session would have no smaller size to restore to.
    EXPECT_EQ(kept["window"]["width"], 1120) << kept.dump();
    EXPECT_EQ(kept["window"]["height"], 720) << kept.dump();
    EXPECT_EQ(kept["window"]["maximized"], true) << kept.dump();

    // It opens maximised again, and the button says so.
    AppSession again{tmp.path() / "stderr2.txt", {}, resolve_tool_paths(), config.path()};
    again.run([&] {
        ASSERT_TRUE(eventually([&] { return window_is(again, true, 1920, 1080); }));
        EXPECT_TRUE(again.wait_page("document.getElementById('btn-maximize').getAttribute('aria-label') === 'Restore'"));
        real_click(again, "#btn-maximize");
        EXPECT_TRUE(eventually([&] { return window_is(again, false, 1120, 720); }));
    });
}

// Each gesture starts from freshly read window facts, since the one before has changed the
// position or size. No window manager is started here, so moving and resizing must work without
// one.
TEST(E2eWindowFrame, ItsTitleMovesItAndItsEdgesResizeItDownToItsMinimum) {
    const std::string display = window_display();
    ScopedTmpdir tmp;
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        ASSERT_TRUE(eventually([&] { return window_is(app, false, 1120, 720); }));
        EXPECT_EQ(app.eval("getComputedStyle(document.querySelector('[data-window-resize=se]')).cursor"), "nwse-resize");
        EXPECT_EQ(app.eval("getComputedStyle(document.querySelector('[data-window-resize=e]')).cursor"), "ew-resize");

        // The title bar, dragged, moves the window along.
        auto f = app.native_facts();
        ASSERT_TRUE(f);
        const int x0 = f->x, y0 = f->y;
        const auto title = on_screen(app, app.centre_of(".titlebar .spacer"));
        // The drag goes 100 left and 60 down, but the check accepts 80 and 40, leaving room for
        // movement used up before the move begins. From x0 = 400 the window must reach 320 or
        // less. The unchanged width shows that it was moved, not resized.
        real_drag(title, {title.first - 100, title.second + 60});
        ASSERT_TRUE(eventually([&] {
            const auto now = app.native_facts();
            return now && now->x <= x0 - 80 && now->y >= y0 + 40 && now->width == 1120;
        })) << app.native_facts()->x << "," << app.native_facts()->y;

        // The bottom-right corner, outwards.
        f = app.native_facts();
        // A few pixels in: the rounded corner leaves out the outermost ones.
        real_drag({f->x + f->width - 4, f->y + f->height - 4}, {f->x + f->width + 150, f->y + f->height + 100});
        // The pointer travels 154 across and 104 down, starting 4 pixels inside the corner. Growth
        // of 100 and 60 is enough, so the size need not follow the pointer exactly.
        ASSERT_TRUE(eventually([&] {
            const auto now = app.native_facts();
            return now && now->width >= 1120 + 100 && now->height >= 720 + 60;
        })) << app.native_facts()->width << "x" << app.native_facts()->height;
        // The page must follow the native window: 1120 + 100 = 1220 is the least width accepted
        // above.
        EXPECT_TRUE(app.wait_page("innerWidth >= 1220"));

        // The left edge far inwards: the minimum width holds.
        f = app.native_facts();
        // The window is at least 1220 wide here, and moving its left edge 699 pixels inwards would
        // leave about 521. That is well below 900, so the result shows the limit and not the
        // length of the drag.
        real_drag({f->x + 1, f->y + f->height / 2}, {f->x + 700, f->y + f->height / 2});
        ASSERT_TRUE(eventually([&] {
            const auto now = app.native_facts();
            return now && now->width == 900;
        })) << app.native_facts()->width;

        // The top edge far down: the minimum height holds.
        f = app.native_facts();
        // From a height of at least 780, a drag of 500 would leave about 280, so stopping at
        // exactly 640 can only come from the minimum.
        real_drag({f->x + f->width / 2, f->y}, {f->x + f->width / 2, f->y + 500});
        ASSERT_TRUE(eventually([&] {
            const auto now = app.native_facts();
            return now && now->height == 640;
        })) << app.native_facts()->height;
    });
}

TEST(E2eWindowFrame, TheTitleBarsTooltipsStayInsideTheWindow) {
    const std::string display = window_display();
    ScopedTmpdir tmp;
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        // The window is not maximised in this test, so the middle button is expected to be called
        // Maximize and not Restore.
        for (const auto& [button, label] : {std::pair{"btn-close", "Close"}, std::pair{"btn-maximize", "Maximize"},
                                            std::pair{"btn-minimize", "Minimize"}}) {
            SCOPED_TRACE(button);
            // The native tooltip is gone (it was cut at the window's edge); the name stays.
            EXPECT_EQ(app.eval(std::string("document.getElementById('") + button + "').hasAttribute('title')"), false);
            EXPECT_EQ(app.eval(std::string("document.getElementById('") + button + "').getAttribute('aria-label')"),
                      label);
            real_click(app, std::string("#") + button, "");  // the pointer rests on the button
            // All three buttons share the one win-tip element, so its text is checked along with
            // its visibility; a tip still showing the previous button's label does not pass.
            EXPECT_TRUE(app.wait_page(std::string("!document.getElementById('win-tip').hidden && "
                                                  "document.getElementById('win-tip').textContent === '") +
                                      label + "'"));
            EXPECT_EQ(app.eval("(() => { const r = document.getElementById('win-tip').getBoundingClientRect(); "
                               "return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; })()"),
                      true);
            if (std::string(button) == "btn-close") {
                EXPECT_TRUE(app.snapshot("e2e_close_tooltip.png"));
            }
            // Moving 200 pixels down takes the pointer off the button. The tip must be hidden
            // before the next round, so that each button has to bring it up again.
            xdotool("mousemove_relative 0 200");
            EXPECT_TRUE(app.wait_page("document.getElementById('win-tip').hidden"));
        }
    });
}

// The page's visible area as an image surface (null when it cannot be taken).
cairo_surface_t* page_snapshot() {
    // The promise is shared with the callback in the same way as in clipboard_text, and the same
    // rule about the calling thread holds. A surface that is returned belongs to the caller, who
    // must destroy it.
    auto done = std::make_shared<std::promise<cairo_surface_t*>>();
    auto future = done->get_future();
    run_on_toolkit_thread([&] {
        WebKitWebView* view = web_view_titled(APP_TITLE);
        // Answering with null here makes the future ready at once; without it the caller would
        // wait the full 30 s for a window that does not exist.
        if (!view) return done->set_value(nullptr);
        // Taking the visible region puts the image's origin at the view's top left corner, so
        // positions from getBoundingClientRect can be used as pixel positions in it.
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer p) {
                std::unique_ptr<std::shared_ptr<std::promise<cairo_surface_t*>>> slot(
                    static_cast<std::shared_ptr<std::promise<cairo_surface_t*>>*>(p));
                (*slot)->set_value(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
            },
            new std::shared_ptr<std::promise<cairo_surface_t*>>(done));
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return nullptr;
    return future.get();
}

// Compares two pictures pixel by pixel: the logo as the page draws it, cut out of a snapshot, and
// the native window's icon scaled to the same size.
TEST(E2eWindowFrame, TheWindowsIconIsTheLogoInItsTitleBar) {
    const std::string display = window_display();
    ScopedTmpdir tmp;
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        // An image that failed to load also counts as complete, so a natural width above 0 is
        // needed to know that there is a picture.
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && document.querySelector('.brand .logo').complete "
                                  "&& document.querySelector('.brand .logo').naturalWidth > 0"));
        const auto box = app.eval("(() => { const b = document.querySelector('.brand .logo').getBoundingClientRect(); "
                                  "return [Math.round(b.left), Math.round(b.top), Math.round(b.width)]; })()");
        const int left = box.at(0).get<int>(), top = box.at(1).get<int>(), side = box.at(2).get<int>();
        // The side sets both the scaling of the icon and the compared area: 22 less 3 at each
        // border leaves 16 by 16, or 256 pixels.
        ASSERT_EQ(side, 22);
        cairo_surface_t* page = page_snapshot();
        ASSERT_TRUE(page);
        GdkPixbuf* logo = nullptr;
        // The window keeps ownership of its icon, while the scaled copy is new and is released at
        // the end of the test. The pointer stays null if there is no window or no icon.
        run_on_toolkit_thread([&] {
            if (GtkWindow* w = window_titled(APP_TITLE))
                if (GdkPixbuf* icon = gtk_window_get_icon(w)) logo = gdk_pixbuf_scale_simple(icon, side, side, GDK_INTERP_BILINEAR);
        });
        ASSERT_TRUE(logo);
        // Inside the rounded corners, the icon and the page's logo are the same picture.
        cairo_surface_flush(page);
        const unsigned char* shot = cairo_image_surface_get_data(page);
        // Rows may be padded, so the next row is found by the stride and not by width times bytes
        // per pixel.
        const int shot_stride = cairo_image_surface_get_stride(page);
        const guchar* icon = gdk_pixbuf_get_pixels(logo);
        // The icon may have 3 or 4 bytes per pixel, depending on whether it has alpha, so the step
        // between pixels is asked for instead of assumed.
        const int icon_stride = gdk_pixbuf_get_rowstride(logo), icon_channels = gdk_pixbuf_get_n_channels(logo);
        double difference = 0;
        int compared = 0, white = 0;
        for (int y = 3; y < side - 3; ++y) {
            for (int x = 3; x < side - 3; ++x) {
                // The logo's place in the page is added for the snapshot alone, as the scaled icon
                // starts at its own (0, 0). With left = 12, x = 3 is the snapshot's column 15, at
                // byte 60 of its row.
                const unsigned char* s = shot + (top + y) * shot_stride + (left + x) * 4;  // B, G, R, A
                const guchar* i = icon + y * icon_stride + x * icon_channels;                // R, G, B[, A]
                // The indexes cross because the two images store red and blue in opposite order.
                // The bytes are widened to int before subtracting, so a negative difference is
                // handled by abs.
                difference += std::abs(s[2] - i[0]) + std::abs(s[1] - i[1]) + std::abs(s[0] - i[2]);
                compared += 3;
                if (i[0] > 230 && i[1] > 230 && i[2] > 230) ++white;
            }
        }
        // A close match alone would also accept two equally blank pictures. More than 10 of the
        // 256 pixels must be nearly white, with red, green and blue all above 230.
        EXPECT_GT(white, 10) << "the icon has no white glyph";
        // The mean is taken over 256 * 3 = 768 colour values on a scale of 0 to 255. A limit of 20
        // allows for different scaling and smoothing, but not for another picture.
        EXPECT_LT(difference / compared, 20.0) << "the window's icon differs from the title bar's logo";
        g_object_unref(logo);
        cairo_surface_destroy(page);
    });
}

// Drags over the element's text from its first character to past its end (a long name
// is cut short on screen; the drag takes the rest).
void drag_across(AppSession& app, const std::string& selector) {
    // Dumping the selector as JSON turns it into a quoted and escaped JavaScript string, so quotes
    // inside a selector cannot break the script.
    const auto r = app.eval("(() => { const b = document.querySelector(" + json(selector).dump() +
                            ").getBoundingClientRect(); return [Math.round(b.left), Math.round(b.right), "
                            "Math.round(b.top + b.height / 2)]; })()");
    const auto from = on_screen(app, {r.at(0).get<int>(), r.at(2).get<int>()});
    // For a box from 200 to 500 the drag runs from 200 to 560, at half the box's height.
    const auto to = on_screen(app, {r.at(1).get<int>() + 60, r.at(2).get<int>()});
    real_drag(from, to);
}

TEST(E2eWindowFrame, TheOutputsNameAndFolderAreSelectedWithARealDragAndCopied) {
    const std::string display = window_display();
    ScopedTmpdir tmp;
    TempDir media;
    // A half-second clip of 160x120 keeps the real conversion later in this test short.
    const auto clip = make_clip(media / "Sea view.mp4", {.seconds = 0.5, .width = 160, .height = 120});
    FakeFileDialog dialog;
    // The answer is set before Browse is clicked, and the dialog is declared before the session
    // that uses it, so it is destroyed after it.
    dialog.answer_with({clip.string()});
    AppSession app{tmp.path() / "stderr.txt", dialog.dialog()};
    auto drag_over = [&](const std::string& id) { drag_across(app, "#" + id); };
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        app.click("browse");
        ASSERT_TRUE(app.wait_page("document.getElementById('output-name').textContent === 'Sea view_ovri_60fps.mp4'"));
        EXPECT_EQ(app.eval("getComputedStyle(document.getElementById('file-meta')).webkitUserSelect"), "none");

        drag_over("output-name");
        // A name cut in its middle is two boxes, which the page's selection keeps apart;
        // the copy joins them.
        EXPECT_TRUE(app.wait_page("getSelection().toString().replace(/\\n/g, '').includes('Sea view_ovri_60fps.mp4')"))
            << app.eval("getSelection().toString()");
        // The key press copies whatever is selected at that moment, which is why the selection was
        // waited for first.
        xdotool("key ctrl+c");
        EXPECT_TRUE(eventually([&] { return clipboard_text() == "Sea view_ovri_60fps.mp4"; })) << clipboard_text();

        app.click("start");
        // The done state alone is not enough: the result box must also be ready before its folder
        // text is measured for the drag.
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'done' && "
                                  "document.getElementById('result').classList.contains('ready')",
                                  std::chrono::seconds(180)));
        const std::string folder = media.path().string();
        drag_over("result-folder");
        EXPECT_TRUE(app.wait_page("getSelection().toString().replace(/\\n/g, '').includes(" + json(folder).dump() + ")"))
            << app.eval("getSelection().toString()");
        xdotool("key ctrl+c");
        // The copied text has to contain the folder, not equal it, unlike the exact match asked of
        // the file name above.
        EXPECT_TRUE(eventually([&] { return clipboard_text().find(folder) != std::string::npos; })) << clipboard_text();
    });
}

TEST(E2eWindowFrame, TheListsOutputNamesAreSelectedWithARealDragAndCopied) {
    const std::string display = window_display();
    ScopedTmpdir tmp;
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        // Two finished rows, as the host reports them.
        app.eval("ovriQueueAdded([{id: 9001, name: 'a.mp4', state: 'done', output: 'a_ovri_60fps.mp4'},"
                 "{id: 9002, name: 'b.mp4', state: 'done', meta: '1 s', output: 'b_ovri_60fps.mp4'}]), 0");
        // The rows were handed straight to the page's own function, so no file or conversion is
        // involved. The output cell must exist before its box can be measured.
        ASSERT_TRUE(app.wait_page("!document.getElementById('queue-panel').hidden && "
                                  "document.querySelector('#q-row-9002 .q-out')"));
        // The file's name in the row cannot be selected, which sets it apart from the output name
        // dragged over next.
        EXPECT_EQ(app.eval("getComputedStyle(document.querySelector('#q-row-9002 .q-name')).webkitUserSelect"), "none");
        drag_across(app, "#q-row-9002 .q-out");
        // The click that ends the drag keeps the selection.
        EXPECT_TRUE(app.wait_page("getSelection().toString().includes('b_ovri_60fps.mp4')"))
            << app.eval("getSelection().toString()");
        xdotool("key ctrl+c");
        EXPECT_TRUE(eventually([&] { return clipboard_text().find("b_ovri_60fps.mp4") != std::string::npos; }))
            << clipboard_text();
    });
}

}  // namespace
}  // namespace ovri::test
