// The page's side of the bridge, run in a bare script engine with the little of a page
// it touches: window.Api, how replies and failures reach the page, the window drag
// and the refusal of the browser's own drop handling.
#include <gtest/gtest.h>

#include "shell/page_prelude.h"
#include "tests/shell/support/script_sandbox.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// A channel of the test's own: each message is kept with a settle function the test
// calls to resolve or reject its promise; a window drag is counted, and a resize kept
// with its edge.
const PageChannel CHANNEL{
    "const handlers = window.host;",
    "handlers.send",
    "handlers.drags++",
    "(edge => handlers.resized.push(edge))",
};

// Builds a minimal page and then runs the prelude in it, so each test starts with a fresh engine,
// Api in place and no recorded calls. Tests act as the user through press and move, and as the
// host through host.settle.
class PagePrelude : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to run before the prelude, which reads window.host through the channel's first
        // line and registers its listeners as it loads. Every listener is kept with its type and
        // capture flag, and press and move call the matching ones directly. The Element class
        // supports just tag names and bracketed attributes in selectors, so a prelude using other
        // selectors needs more here.
        js.run(R"(
          window.host = {sent: [], settle: [], drags: 0, resized: [],
            send(message) { this.sent.push(message); return new Promise((ok, fail) => this.settle.push({ok, fail})); }};
          window.listeners = [];
          window.addEventListener = (type, fn, capture) => listeners.push({type, fn, capture});
          class Element {
            constructor(tag, parent, attrs) { this.tag = tag; this.parent = parent; this.attrs = attrs || []; }
            matches(sel) { return sel.split(',').map(s => s.trim()).some(s =>
                s.startsWith('[') ? this.attrs.includes(s.slice(1, -1)) : s === this.tag); }
            closest(sel) { for (let e = this; e; e = e.parent) if (e.matches(sel)) return e; return null; }
            getAttribute(name) { return (this.values || {})[name]; }
          }
          window.Element = Element;
          const bar = new Element('header', null, ['data-window-drag']);
          window.grip = new Element('span', bar);
          window.button = new Element('button', bar);
          window.plain = new Element('div', null);
          window.edge = Object.assign(new Element('div', null, ['data-window-resize']), {values: {'data-window-resize': 'se'}});
          window.press = (target, button, x = 0, y = 0) => listeners.filter(l => l.type === 'mousedown')
              .forEach(l => l.fn({target, button, screenX: x, screenY: y, preventDefault() {}}));
          window.move = (x, y, buttons) => listeners.filter(l => l.type === 'mousemove')
              .forEach(l => l.fn({screenX: x, screenY: y, buttons}));
          window.outcome = p => p.then(r => { window.got = {ok: r}; }, e => { window.got = {error: e instanceof Error, message: e.message}; });
          0)");
        js.run(page_prelude({"browse", "start_encode", "cancel"}, CHANNEL));
    }

    ScriptSandbox js;
};

TEST_F(PagePrelude, ApiHasOneFrozenFunctionPerOperationInOrder) {
    EXPECT_EQ(js.value("Object.keys(Api)"), json({"browse", "start_encode", "cancel"}));
    // Freezing protects the functions inside Api, while the property flags checked next keep
    // window.Api itself from being replaced or redefined.
    EXPECT_EQ(js.value("Object.isFrozen(Api)"), true);
    EXPECT_EQ(js.value("(() => { const d = Object.getOwnPropertyDescriptor(window, 'Api'); "
                       "return [d.writable, d.configurable, d.enumerable]; })()"),
              json({false, false, true}));
    js.run("window.Api = null; Api.extra = 1; 0");  // ignored outside strict mode
    EXPECT_EQ(js.value("Object.keys(Api)"), json({"browse", "start_encode", "cancel"}));
}

TEST_F(PagePrelude, ACallSendsItsOperationAndArgumentsAsJsonText) {
    js.run("Api.start_encode({fps: '60', n: 1.5}, [true, null]); Api.cancel(); 0");
    // Each message is one JSON text with the operation and a list of arguments. A call without
    // arguments still sends an empty list, so the host gets the same shape both times.
    EXPECT_EQ(js.value("host.sent"), json({R"({"op":"start_encode","args":[{"fps":"60","n":1.5},[true,null]]})",
                                           R"({"op":"cancel","args":[]})"}));
}

struct SettleCase {
    std::string name;
    // Script text placed after "host.settle[0].", so it must be a call to ok or fail.
    std::string settle;  // how the host settles the call
    json got;            // what the page's promise comes to
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

// Adds parameters to the existing fixture, so these cases get the same page and prelude as the
// plain tests.
class PagePreludeReplies : public PagePrelude, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(PagePreludeReplies, ReachThePageAsValuesOrErrors) {
    // Index 0 is right because this is the first call in a fresh page. Promise reactions do not
    // run inside the statement that settles them, so the outcome is read by a separate evaluation
    // below.
    js.run("outcome(Api.browse()); host.settle[0]." + GetParam().settle + "; 0");
    EXPECT_EQ(js.value("window.got"), GetParam().got);
}

// The page can count on two things: a missing value arrives as null, and a rejection is an Error
// with a message. A text becomes the message, a record lends its own, and undefined or null are
// spelled out as "undefined" and "null".
INSTANTIATE_TEST_SUITE_P(
    Settles, PagePreludeReplies,
    ::testing::Values(SettleCase{"Value", "ok({path: '/v/a.mp4'})", {{"ok", {{"path", "/v/a.mp4"}}}}},
                      SettleCase{"NullStaysNull", "ok(null)", {{"ok", nullptr}}},
                      SettleCase{"NoValueReadsAsNull", "ok(undefined)", {{"ok", nullptr}}},
                      SettleCase{"FalseStaysFalse", "ok(false)", {{"ok", false}}},
                      SettleCase{"ErrorPassesAsItIs", "fail(new Error('boom'))", {{"error", true}, {"message", "boom"}}},
                      SettleCase{"TextBecomesAnError", "fail('no operation named _x')",
                                 {{"error", true}, {"message", "no operation named _x"}}},
                      SettleCase{"RecordWithAMessageBecomesAnError", "fail({message: 'gone'})",
                                 {{"error", true}, {"message", "gone"}}},
                      SettleCase{"NothingBecomesAnError", "fail(undefined)", {{"error", true}, {"message", "undefined"}}},
                      SettleCase{"NullBecomesAnError", "fail(null)", {{"error", true}, {"message", "null"}}}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return info.param.name; });

TEST_F(PagePrelude, APressOnTheTitleBarDragsTheWindowOnceItMovesButNotOnItsControls) {
    // A click (or a double-click) on the title bar stays the page's.
    js.run("press(grip, 0, 100, 100); move(102, 101, 1); 0");
    // The pointer moved 2 across and 1 down from the press at 100,100, which is too little to
    // count as a drag.
    EXPECT_EQ(js.value("host.drags"), 0);
    // At 106 it is 6 away and the drag starts. The further move to 140 adds nothing, since one
    // press starts at most one drag.
    js.run("move(106, 100, 1); move(140, 100, 1); 0");
    EXPECT_EQ(js.value("host.drags"), 1);
    // Moved with the button already up: no drag.
    js.run("press(grip, 0, 100, 100); move(120, 100, 0); move(140, 100, 1); 0");
    // The move without a button ends the press, so the later move with the button down does not
    // revive it, though it is 40 away from the start.
    EXPECT_EQ(js.value("host.drags"), 1);
    // In turn: a control inside the bar, an element outside it, a button other than the main one,
    // and a target that is no element. Each presses at 0,0 and moves to 50,50, far enough to drag
    // if the press had counted.
    for (const char* elsewhere : {"press(button, 0)", "press(plain, 0)", "press(grip, 2)", "press(null, 0)"}) {
        js.run(std::string(elsewhere) + "; move(50, 50, 1); 0");
        EXPECT_EQ(js.value("host.drags"), 1) << elsewhere;
    }
    // A capturing listener on the window runs before the handlers of the elements below it, so a
    // page that stops the event there cannot block the drag.
    EXPECT_EQ(js.value("listeners.find(l => l.type === 'mousedown').capture"), true);
}

TEST_F(PagePrelude, APressOnAnEdgeResizesTheWindowByThatEdge) {
    // The edge's name comes from the value of its data-window-resize attribute, here "se", and
    // goes to the channel unchanged. The move afterwards must not start a window drag as well.
    js.run("press(edge, 0, 10, 10); move(40, 40, 1); 0");
    EXPECT_EQ(js.value("host.resized"), json({"se"}));
    EXPECT_EQ(js.value("host.drags"), 0);
    // A press with another button leaves the list as it was, still with its one entry.
    js.run("press(edge, 2); 0");
    EXPECT_EQ(js.value("host.resized"), json({"se"}));
}

TEST_F(PagePrelude, TheBrowsersOwnDropHandlingIsRefusedEverywhere) {
    // A browser lets a page take a drop only if dragover is cancelled too, so both events need a
    // listener.
    EXPECT_EQ(js.value("listeners.filter(l => l.type === 'dragover' || l.type === 'drop')"
                       ".map(l => [l.type, l.capture])"),
              json::array({json::array({"dragover", true}), json::array({"drop", true})}));
    // The mousemove listener is called here as well, with an event that has no coordinates or
    // buttons. The count of 2 is one refusal each from dragover and drop, with none added by
    // mousemove.
    js.run("window.prevented = 0; listeners.filter(l => l.type !== 'mousedown')"
           ".forEach(l => l.fn({preventDefault() { prevented++; }})); 0");
    EXPECT_EQ(js.value("prevented"), 2);
}

}  // namespace
}  // namespace ovri::test
