// The whole keyboard path through the real window with real keys (XTEST through
// xdotool): focus starts in the content, every Tab stop is on screen with a visible focus
// ring, the title bar's buttons come only after the content, arrows on the radio groups
// keep the ring, and Enter and Space act.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_file_dialog.h"
#include "tests/gui/support/real_input.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// What the focused element is, whether it is on screen and whether a ring shows on it
// (or, for a radio hidden behind its label, on the label).
constexpr const char* FOCUS_PROBE = R"JS(
window.__focusInfo = function () {
  const e = document.activeElement;
  if (!e || e === document.body) return {name: "body", shown: false, ring: false};
  const name = e.id || (e.tagName.toLowerCase() + "." + (e.className || "") + ":" + (e.textContent || "").trim());
  const shownEl = (x) => {
    const r = x.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || r.right < 0 || r.bottom < 0 || r.left > innerWidth || r.top > innerHeight) return false;
    const cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    for (let a = x; a && a.nodeType === 1; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.display === "none" || s.visibility !== "visible" || Number(s.opacity) === 0) return false;
      // Not scrolled out of a box that clips it.
      if (a !== x && s.overflow !== "visible") {
        const c = a.getBoundingClientRect();
        if (cx < c.left || cx > c.right || cy < c.top || cy > c.bottom) return false;
      }
    }
    return true;
  };
  const ringOn = (x) => {
    const s = getComputedStyle(x);
    return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) >= 1 && s.outlineColor !== "rgba(0, 0, 0, 0)";
  };
  const label = e.labels && e.labels.length ? e.labels[0] : null;
  const hiddenInput = e.tagName === "INPUT" && (e.type === "radio" || e.type === "checkbox") && label &&
                      Number(getComputedStyle(e).opacity) === 0;
  const target = hiddenInput ? label : e;
  return {name: name, shown: shownEl(target), ring: ringOn(target), checked: !!e.checked};
}, 0
)JS";

class E2eKeyboard : public ::testing::Test {
protected:
    json focus() { return app.eval("window.__focusInfo()"); }
    std::string focused() {
        const auto f = focus();
        return f.is_object() ? f.value("name", "") : "";
    }
    // Presses a key and waits until the focus has left the element it was on.
    bool press_and_move(const std::string& key) {
        app.eval("window.__before = document.activeElement, 0");
        xdotool("key " + key);
        return app.wait_page("document.activeElement !== window.__before", std::chrono::seconds(20));
    }
    void expect_ring_here(const std::string& where) {
        const auto f = focus();
        EXPECT_TRUE(f.value("shown", false)) << where << ": " << f.dump();
        EXPECT_TRUE(f.value("ring", false)) << where << ": " << f.dump();
    }
    // An arrow moves the choice and the focus along its group; the ring stays.
    void arrows_keep_the_ring(const std::string& first, const std::string& second) {
        ASSERT_TRUE(press_and_move("Right"));
        EXPECT_EQ(focused(), second);
        EXPECT_EQ(app.eval("document.getElementById('" + second + "').checked"), true);
        expect_ring_here("after Right from " + first);
        ASSERT_TRUE(press_and_move("Left"));
        EXPECT_EQ(focused(), first);
        EXPECT_EQ(app.eval("document.getElementById('" + first + "').checked"), true);
        expect_ring_here("after Left back to " + first);
    }

    // Tab from the drop area round the page back to it: the stops on the way, each
    // checked on screen and ringed; act runs at each stop.
    std::vector<std::string> tab_round(const std::function<void(const std::string&, const json&)>& act = {}) {
        std::vector<std::string> stops;
        for (int i = 0; i < 60; ++i) {
            if (!press_and_move("Tab")) {
                ADD_FAILURE() << "Tab did not move on from " << focused();
                break;
            }
            const auto f = focus();
            const std::string name = f.value("name", "");
            if (name == "preview") break;
            stops.push_back(name);
            EXPECT_TRUE(f.value("shown", false)) << "stop " << stops.size() << " is not on screen: " << f.dump()
                                                 << " after " << json(stops).dump();
            EXPECT_TRUE(f.value("ring", false)) << "stop " << stops.size() << " shows no focus: " << f.dump();
            if (act) act(name, f);
        }
        return stops;
    }
    static bool has(const std::vector<std::string>& stops, const std::string& name) {
        return std::find(stops.begin(), stops.end(), name) != stops.end();
    }

    const std::string display = window_display();  // before the toolkit opens one
    ScopedTmpdir tmp;
    TempDir media;
    FakeFileDialog dialog;
    AppSession app{tmp.path() / "stderr.txt", dialog.dialog()};
};

TEST_F(E2eKeyboard, TabReachesEveryStopWithAVisibleRingAndKeysAct) {
    const auto clip = make_clip(media / "Keys clip.mp4", {.seconds = 1.0, .width = 320, .height = 180});
    dialog.answer_with({clip.string()});
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        ASSERT_TRUE(app.wait_page("window.__settingsApplied && document.getElementById('rife-status').textContent "
                                  "!== 'Checking…' && !/Checking/.test(document.getElementById('gpu-hint').textContent)"));
        app.eval(FOCUS_PROBE);
        EXPECT_EQ(focused(), "preview") << "the keyboard starts on the drop area";

        // Keys go to the window under the pointer: a quiet spot, no click.
        const auto facts = app.native_facts();
        ASSERT_TRUE(facts);
        const auto [qx, qy] = app.centre_of("#progress-phase");
        xdotool("mousemove " + std::to_string(facts->x + qx) + " " + std::to_string(facts->y + qy) + " sleep 0.3");

        // Enter on the drop area opens the file dialog; its choice loads and the focus
        // goes on to Start, the next useful control.
        xdotool("key Return");
        ASSERT_TRUE(app.wait_page("document.getElementById('file-name').textContent === 'Keys clip.mp4' && "
                                  "!document.getElementById('start').disabled"));
        ASSERT_TRUE(app.wait_page("document.activeElement === document.getElementById('start')")) << focused();
        expect_ring_here("Start after the file loaded");
        // From Start, Tab goes round by the title bar's buttons to the drop area.
        EXPECT_EQ(tab_round(), (std::vector<std::string>{"btn-minimize", "btn-maximize", "btn-close"}));

        const auto stops = tab_round([&](const std::string& name, const json& f) {
            if (name == "fps-60") arrows_keep_the_ring("fps-60", "fps-120");
            if (name == "codec-h264") arrows_keep_the_ring("codec-h264", "codec-h265");
            if (name == "rate-quality") arrows_keep_the_ring("rate-quality", "rate-bitrate");
            if (name == "smooth") {
                // Space switches, and switches back.
                const bool was = f.value("checked", false);
                xdotool("key space");
                EXPECT_TRUE(app.wait_page(std::string("document.getElementById('smooth').checked === ") + (was ? "false" : "true")));
                xdotool("key space");
                EXPECT_TRUE(app.wait_page(std::string("document.getElementById('smooth').checked === ") + (was ? "true" : "false")));
                expect_ring_here("after Space on smooth");
            }
        });
        ASSERT_GE(stops.size(), 4u);
        EXPECT_EQ(stops.front(), "browse") << json(stops).dump();
        for (const char* expected : {"fps-60", "smooth", "size", "codec-h264", "sound", "rate-quality", "quality",
                                     "save-change", "start", "btn-minimize", "btn-maximize", "btn-close"})
            EXPECT_TRUE(has(stops, expected)) << expected << " in " << json(stops).dump();
        EXPECT_FALSE(has(stops, "toast-close")) << json(stops).dump();
        // The title bar's buttons come after the content.
        EXPECT_EQ(stops[stops.size() - 3], "btn-minimize") << json(stops).dump();
        EXPECT_EQ(stops[stops.size() - 2], "btn-maximize") << json(stops).dump();
        EXPECT_EQ(stops.back(), "btn-close") << json(stops).dump();

        // After a conversion (as the host reports one), its result's buttons are stops too.
        app.eval("ovriProgress(50,'Encoding','Half way'), ovriOutput({name: 'Keys clip_ovri_60fps.mp4', folder: " +
                 json(media.path().string()).dump() + ", bytes: 4321}), ovriJobEnded({end: 'done', phase: "
                 "'Done', note: 'Saved', seconds: 3}), document.getElementById('preview').focus(), 0");
        ASSERT_TRUE(app.wait_page("document.body.getAttribute('data-state') === 'done' && "
                                  "document.activeElement === document.getElementById('preview')"));
        const auto done_stops = tab_round();
        EXPECT_TRUE(has(done_stops, "open-output") && has(done_stops, "show-output")) << json(done_stops).dump();
    });
}

}  // namespace
}  // namespace ovri::test
