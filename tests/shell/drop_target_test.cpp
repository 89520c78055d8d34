// Files dropped on the page: the event the listeners get, the hit test asked in the
// page (run here against a page of boxes), and which targets hear of a drop.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/drop_target.h"
#include "tests/shell/support/script_sandbox.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// ---- the event ----

struct UriCase {
    // The text as the drag source hands it over, still percent-encoded.
    std::string uri;
    // What the page's event must carry. full_path stays empty when the URI names no local file.
    std::string name, full_path;
};

class DropEventFiles : public ::testing::TestWithParam<UriCase> {};

TEST_P(DropEventFiles, NameAndFullPath) {
    const UriCase& c = GetParam();
    EXPECT_EQ(drop_event({c.uri}), json({{"dataTransfer", {{"files", {{{"name", c.name}, {"fullPath", c.full_path}}}}}}}));
}

// Escapes are decoded once: "100%25%23.mov" becomes "100%#.mov", and %C3%A9 becomes the two UTF-8
// bytes of one letter. The host "localhost" counts as local. A web address ending in a slash has
// no last segment and so an empty name, while text that is no URI serves as its own name.
INSTANTIATE_TEST_SUITE_P(
    Uris, DropEventFiles,
    ::testing::Values(UriCase{"file:///videos/a.mp4", "a.mp4", "/videos/a.mp4"},
                      UriCase{"file:///videos/clip%20one%20%C3%A9.mp4", "clip one \xc3\xa9.mp4",
                              "/videos/clip one \xc3\xa9.mp4"},
                      UriCase{"file:///videos/100%25%23.mov", "100%#.mov", "/videos/100%#.mov"},
                      UriCase{"file://localhost/videos/a.mp4", "a.mp4", "/videos/a.mp4"},
                      UriCase{"https://example.org/page", "page", ""},
                      UriCase{"https://example.org/", "", ""},
                      UriCase{"not a uri", "not a uri", ""}));

TEST(DropEvent, KeepsEveryFileInOrderAndNoneForAnEmptyDrop) {
    EXPECT_EQ(drop_event({"https://example.org/x", "file:///a/b.mkv"}),
              json({{"dataTransfer",
                     {{"files", {{{"name", "x"}, {"fullPath", ""}}, {{"name", "b.mkv"}, {"fullPath", "/a/b.mkv"}}}}}}}));
    // An empty drop still carries a files list, so a listener can loop over it without checking
    // that it exists.
    EXPECT_EQ(drop_event({}), json({{"dataTransfer", {{"files", json::array()}}}}));
}

// ---- the hit test in the page ----

// A page of boxes: #preview (0,0 300x200) holding #inner (10,0 100x20), #elsewhere
// (400,0 300x200), and a header (0,300 600x40) holding #grip. Anything else is
// outside every element.
constexpr const char* BOX_PAGE = R"(
  const boxes = [
    {id: 'preview', x: 0, y: 0, w: 300, h: 200, parent: null},
    {id: 'inner', x: 10, y: 0, w: 100, h: 20, parent: 'preview'},
    {id: 'elsewhere', x: 400, y: 0, w: 300, h: 200, parent: null},
    {id: 'header', x: 0, y: 300, w: 600, h: 40, parent: null},
    {id: 'grip', x: 0, y: 300, w: 200, h: 40, parent: 'header'},
  ];
  const element = b => b && {
    id: b.id,
    closest(sel) {
      for (let e = b; e; e = boxes.find(p => p.id === e.parent)) if (sel === '#' + e.id) return element(e);
      return null;
    },
  };
  window.document = {
    elementFromPoint(x, y) {
      const under = boxes.filter(b => x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
      return element(under[under.length - 1]) || null;
    },
  };
  0)";

// A point in page coordinates, the selector of the drop target, and whether a drop there belongs
// to it.
struct HitCase {
    std::string name;
    int x, y;
    std::string selector;
    bool lands;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class DropHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(DropHit, LandsOnlyOnTheTargetOrInsideIt) {
    const HitCase& c = GetParam();
    ScriptSandbox page;
    page.run(BOX_PAGE);
    // The generated script runs against the boxes, so its syntax, its quoting and its use of
    // elementFromPoint and closest are tested together.
    const json value = page.value(drop_hit_script(c.x, c.y, c.selector));
    // Two separate promises: the script itself gives a real boolean, and drop_hits reads that
    // boolean correctly when there is no error text.
    EXPECT_EQ(value, c.lands);
    EXPECT_EQ(drop_hits({value, ""}), c.lands);
}

// Boxes include their left and top edges but not the right and bottom ones: 0,0 hits #preview and
// x = 300 misses it. At 60,10 the topmost box is #inner, and closest climbs from there to
// #preview. At 300,320 the point is in #header but past #grip, which ends at 200, and climbing
// from a parent does not reach its child. The points 250,10 and 10,250 give opposite answers, so
// swapped coordinates fail. The last selector would break out of its string if it were pasted in
// unquoted.
INSTANTIATE_TEST_SUITE_P(
    Points, DropHit,
    ::testing::Values(HitCase{"OnTheTarget", 150, 100, "#preview", true},
                      HitCase{"OnAChildOfTheTarget", 60, 10, "#preview", true},
                      HitCase{"OnTheTargetsCorner", 0, 0, "#preview", true},
                      HitCase{"JustPastTheTarget", 300, 100, "#preview", false},
                      HitCase{"OnAnotherElement", 500, 50, "#preview", false},
                      HitCase{"OnThatOtherElement", 500, 50, "#elsewhere", true},
                      HitCase{"XAndYNotSwapped", 250, 10, "#preview", true},
                      HitCase{"YAndXNotSwapped", 10, 250, "#preview", false},
                      HitCase{"OnNoElement", 900, 900, "#preview", false},
                      HitCase{"OnAParentOfTheTarget", 300, 320, "#grip", false},
                      HitCase{"OnTheTargetInsideAParent", 100, 320, "#grip", true},
                      HitCase{"ASelectorWithQuotesStaysText", 150, 100, "#preview\"), alert(1), (\"'\\", false}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return info.param.name; });

// A script's outcome as the host receives it, a value and an error text, with the verdict expected
// from it.
struct ResultCase {
    std::string name;
    ScriptResult result;
    bool lands;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class DropHitAnswer : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DropHitAnswer, OnlyTrueCounts) { EXPECT_EQ(drop_hits(GetParam().result), GetParam().lands); }

// Nothing is converted to a boolean: the text "true", the number 1 and an object all count as a
// miss. An error text overrules even a true value.
INSTANTIATE_TEST_SUITE_P(Answers, DropHitAnswer,
                         ::testing::Values(ResultCase{"True", {true, ""}, true},
                                           ResultCase{"False", {false, ""}, false},
                                           ResultCase{"TextTrue", {"true", ""}, false},
                                           ResultCase{"One", {1, ""}, false},
                                           ResultCase{"Null", {nullptr, ""}, false},
                                           ResultCase{"AnElement", {json::object(), ""}, false},
                                           ResultCase{"AFailure", {nullptr, "ReferenceError"}, false},
                                           ResultCase{"TrueWithAFailure", {true, "the window is gone"}, false}),
                         [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

// ---- the targets ----

// A page answering the hit scripts as set up, now or when answer_later() is called.
struct FakePage {
    // Keyed by the full script text, so an answer is found only if the code under test builds
    // exactly the same script. A script without an entry gets null and no error, which reads as a
    // miss.
    std::map<std::string, ScriptResult> answers;  // by script
    std::vector<std::string> asked;
    // Answers held back while later is set. Each entry owns copies of the callback and its result,
    // because the call that asked has returned by the time it runs.
    std::vector<std::function<void()>> pending;
    bool later = false;

    // The returned function keeps a pointer to this page, so the page must outlive every use of
    // it.
    DropTargets::AskPage ask() {
        return [this](const std::string& script, ScriptDone done) {
            asked.push_back(script);
            auto it = answers.find(script);
            ScriptResult r = it == answers.end() ? ScriptResult{nullptr, ""} : it->second;
            if (later)
                pending.push_back([done, r] { done(r); });
            else
                done(r);
        };
    }
    void answer_later() {
        for (auto& p : pending) p();
        pending.clear();
    }
};

struct Heard {
    std::vector<std::pair<std::string, json>> events;  // by listener
    // The name is copied into the listener, but the events go to this object through its pointer,
    // so it must outlive the targets holding the listener.
    DropListener listener(const std::string& who) {
        return [this, who](const json& event) { events.emplace_back(who, event); };
    }
    // Delivery is a separate step that the caller of offer supplies. Here it simply runs the
    // listener on the spot, which keeps the order of events predictable.
    DropTargets::Deliver deliver() {
        return [](const DropListener& l, const json& event) { l(event); };
    }
    std::vector<std::string> who() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }
};

struct TargetsCase {
    std::string name;
    // Selectors instead of scripts, for readable rows. The test turns each into the script for its
    // own point.
    std::map<std::string, ScriptResult> page;  // by selector
    bool answers_later;
    // The listeners expected to hear the drop, in order.
    std::vector<std::string> heard;
};

void PrintTo(const TargetsCase& c, std::ostream* os) { *os << c.name; }

class DropTargetsOffer : public ::testing::TestWithParam<TargetsCase> {};

TEST_P(DropTargetsOffer, EveryTargetThePointLiesInHearsOfTheDrop) {
    const TargetsCase& c = GetParam();
    const int x = 60, y = 10;
    FakePage page;
    // Uses the same point as the offer below. With other coordinates the scripts would differ and
    // each answer would fall back to null.
    for (const auto& [selector, result] : c.page) page.answers[drop_hit_script(x, y, selector)] = result;
    page.later = c.answers_later;
    Heard heard;
    DropTargets targets;
    targets.add("#preview", heard.listener("preview"));
    targets.add("#elsewhere", heard.listener("elsewhere"));
    const std::vector<std::string> uris{"file:///v/a.mp4"};

    targets.offer(x, y, uris, page.ask(), heard.deliver());
    // Both targets are asked, in the order they were added, even when the first one is already a
    // hit.
    EXPECT_EQ(page.asked, (std::vector<std::string>{drop_hit_script(x, y, "#preview"), drop_hit_script(x, y, "#elsewhere")}));
    // At this point offer has returned without an answer. Whatever the callbacks need, such as the
    // listener and the event, must have been kept beyond that call.
    if (c.answers_later) {
        EXPECT_TRUE(heard.events.empty());
        page.answer_later();
    }
    EXPECT_EQ(heard.who(), c.heard);
    // Each listener gets the complete event for the drop, the same one drop_event builds from
    // these URIs.
    for (const auto& [who, event] : heard.events) EXPECT_EQ(event, drop_event(uris)) << who;
}

// A hit does not end the search, so both listeners can hear one drop. Rows that leave out
// #elsewhere rely on the null default, and a page that fails counts as a miss rather than raising
// an error.
INSTANTIATE_TEST_SUITE_P(
    Pages, DropTargetsOffer,
    ::testing::Values(
        TargetsCase{"OnlyTheTargetHit", {{"#preview", {true, ""}}, {"#elsewhere", {false, ""}}}, false, {"preview"}},
        TargetsCase{"BothHit", {{"#preview", {true, ""}}, {"#elsewhere", {true, ""}}}, false, {"preview", "elsewhere"}},
        TargetsCase{"NoneHit", {{"#preview", {false, ""}}, {"#elsewhere", {false, ""}}}, false, {}},
        TargetsCase{"AnswersComingLater", {{"#preview", {true, ""}}}, true, {"preview"}},
        TargetsCase{"ThePageFails", {{"#preview", {nullptr, "the window is gone"}}}, false, {}}),
    [](const ::testing::TestParamInfo<TargetsCase>& info) { return info.param.name; });

TEST(DropTargetsEmpty, APageWithoutTargetsIsNotAsked) {
    FakePage page;
    Heard heard;
    DropTargets targets;
    EXPECT_TRUE(targets.empty());
    // With no targets, offer must return before it builds a script or calls the page.
    targets.offer(1, 2, {"file:///v/a.mp4"}, page.ask(), heard.deliver());
    EXPECT_TRUE(page.asked.empty());
}

}  // namespace
}  // namespace ovri::test
