// The page's geometry through a file's whole course, on screens from 900×640 up: the
// panels keep their places in every state, nothing is cut at the sides, the settings
// need no scrolling at the window's full size, and a long name keeps its end in view.
// Each state is kept as a screenshot in the build folder, for review.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/private_screen.h"
#include "util/path_text.h"

namespace ovri::test {
namespace {

using nlohmann::json;

struct ScreenCase {
    std::string screen;
};

// Where the page's panels are, as "x,y,w,h" each.
constexpr const char* PANELS = R"((() => {
    const box = s => { const r = document.querySelector(s).getBoundingClientRect();
                       return [r.x, r.y, r.width, r.height].map(v => Math.round(v)).join(','); };
    return { preview: box('#preview'), file: box('.panel.file'), options: box('.panel.options'),
             actions: box('.actions'), progress: box('.panel.progress') };
})())";

// Visible elements whose box reaches past the side of the panel that holds them, but
// for text cut on purpose, where an ellipsis shows the cut.
constexpr const char* CUT_AT_THE_SIDES = R"((() => {
    const cut = [];
    for (const panel of document.querySelectorAll('.panel')) {
        const p = panel.getBoundingClientRect();
        for (const e of panel.querySelectorAll('*')) {
            const r = e.getBoundingClientRect();
            if (!r.width || !r.height || getComputedStyle(e).visibility === 'hidden') continue;
            let shown_cut = false;
            for (let a = e; a && a !== panel; a = a.parentElement)
                shown_cut = shown_cut || getComputedStyle(a).textOverflow === 'ellipsis';
            if (shown_cut) continue;
            if (r.left < p.left - 0.5 || r.right > p.right + 0.5)
                cut.push((e.id || e.className || e.tagName) + ' ' + Math.round(r.left) + '..' + Math.round(r.right) +
                         ' in ' + Math.round(p.left) + '..' + Math.round(p.right));
        }
    }
    return cut;
})())";

// One screen per process (CTest runs each case on its own): GTK keeps its first display.
class E2eLayout : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(E2eLayout, PanelsKeepTheirPlaceInEveryStateAndNothingIsCut) {
    const std::string screen_name = GetParam().screen;
    PrivateScreen screen(screen_name);
    ScopedTmpdir tmp;
    TempDir media;
    const std::string stem = "Summer holiday at the lake with the whole family, second day, evening boat trip";
    const auto clip = make_clip(media / path_from_utf8(stem + " (take 2).mp4"),
                                {.seconds = 10.0, .width = 640, .height = 360});
    const auto notes = media / "notes.mp4";
    std::ofstream(notes) << "a text file with a video's name\n";
    AppSession app(tmp.path() / "stderr.txt");
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        app.eval("Api.enter_app().then(r => { window.__entered = r; }), 0");
        ASSERT_TRUE(app.wait_page("window.__entered !== undefined"));
        ASSERT_TRUE(eventually([&] {
            auto facts = app.native_facts();
            return facts && app.eval("innerWidth") == facts->width;
        }));
        // The window's own size, where the screen has room for it.
        const bool full_size = app.eval("innerWidth >= 1120 && innerHeight >= 720") == true;

        // Places compared with the first state of the same kind: with the list of videos
        // shown (from the second video on) the preview makes room for it.
        std::map<bool, json> first;
        auto check = [&](const std::string& state) {
            SCOPED_TRACE(screen_name + " " + state);
            EXPECT_TRUE(app.snapshot("layout_" + screen_name + "_" + state + ".png"));
            const json panels = app.eval(PANELS);
            json& earlier = first[app.eval("document.getElementById('queue-panel').hidden") == true];
            if (earlier.is_null())
                earlier = panels;
            else
                EXPECT_EQ(panels, earlier) << "moved since the first state";
            EXPECT_EQ(app.eval(CUT_AT_THE_SIDES), json::array());
            if (full_size) {
                EXPECT_EQ(app.eval("(e => e.scrollHeight - e.clientHeight)(document.querySelector('.opts-scroll'))"), 0)
                    << "the settings scroll by so many pixels";
            }
        };
        auto drop = [&](const fs::path& file) { app.drop_at(app.centre_of("#preview"), {file}); };
        auto state_becomes = [&](const std::string& s) {
            return app.wait_page("document.body.getAttribute('data-state') === '" + s + "'",
                                 std::chrono::seconds(240));
        };

        check("idle");
        drop(clip);
        ASSERT_TRUE(state_becomes("ready"));
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
        check("ready");
        // The end of a long name, which tells files apart, stays in view, and the
        // whole name is there to read.
        const json tail = app.eval(
            "(e => { const t = e.lastElementChild.getBoundingClientRect(), r = e.parentNode.getBoundingClientRect(); "
            "return [e.lastElementChild.textContent, Math.round(t.left), Math.round(t.right), Math.round(r.right)]; })"
            "(document.getElementById('output-name'))");
        EXPECT_TRUE(tail.size() == 4 && tail[0] != "" && tail[2].get<int>() <= tail[3].get<int>() &&
                    tail[1].get<int>() < tail[2].get<int>())
            << tail;
        EXPECT_EQ(app.eval("document.getElementById('file-name').title"), stem + " (take 2).mp4");

        app.click("start");
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'running' && "
                                  "document.getElementById('progress-elapsed').textContent !== ''",
                                  std::chrono::seconds(120)));
        check("running");
        app.click("cancel");
        ASSERT_TRUE(state_becomes("cancelled"));
        check("cancelled");

        app.click("start");
        ASSERT_TRUE(state_becomes("running"));
        ASSERT_TRUE(state_becomes("done")) << app.text_of("progress-note");
        ASSERT_TRUE(app.wait_page("document.getElementById('result').classList.contains('ready')"));
        check("done");

        drop(notes);
        ASSERT_TRUE(state_becomes("unusable"));
        check("unusable");
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, E2eLayout,
                         ::testing::Values(ScreenCase{"1920x1080"}, ScreenCase{"1366x768"}, ScreenCase{"1024x768"},
                                           ScreenCase{"900x640"}),
                         [](const auto& info) { return "Screen" + info.param.screen; });

}  // namespace
}  // namespace ovri::test
