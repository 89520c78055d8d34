// The GTK toolkit with a test page and its own exposed object: the bridge's promises,
// the window's settings, element lookup, drops, navigation refusal and the file dialog.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "shell/toolkit.h"
#include "shell/toolkit_thread_gtk.h"
#include "shell/window_toolkit_gtk.h"
#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/fake_file_dialog.h"
#include "tests/gui/support/native_window.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// Drives GTK windows end to end: each fixture test hands run_window a body that talks to the
// window while the toolkit's loop runs. What happens in the page comes back through the exposed
// object's "report" operation, and the loaded and shown callbacks write to the same Reports store,
// which the bodies wait on by key. A body has to wait for "loaded" before it asks the page for
// elements or runs scripts. Native state is read separately, by looking the window up under this
// title. The last test leaves the fixture and stresses the moment at which a loop ends.
constexpr const char* TITLE = "Toolkit Test";

// No two of the six numbers are equal, so a swapped x and y, or a minimum taken for the size,
// shows up when the native window is read back.
WindowSettings test_settings() {
    WindowSettings s;
    s.title = TITLE;
    s.page_path = test_page("toolkit_page.html");
    s.width = 1120;
    s.height = 720;
    s.x = 400;
    s.y = 180;
    s.min_width = 900;
    s.min_height = 640;
    s.background = "#070809";
    return s;
}

class ToolkitWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The toolkit is built around the fake dialog, so a file dialog request is recorded and
        // answered by the test instead of waiting for a user.
        toolkit = std::make_unique<Toolkit>(make_gtk_toolkit(dialog.dialog()));
        ExposedObject exposed;
        exposed.operations = {"echo", "nothing", "fail", "report"};
        // "echo" returns the whole argument list, so the page gets an array even for one argument.
        // "report" stores its first argument, and at(0) throws if there is none. "nothing" and
        // "report" both fall through to the null at the end.
        exposed.call = [this](const std::string& op, const json& args) -> json {
            if (op == "echo") return args;
            if (op == "fail") throw std::runtime_error("boom: it's broken");
            if (op == "report") reports.add(args.at(0));
            return nullptr;
        };
        window = &toolkit->create_window(test_settings(), exposed);
        // Both callbacks are set before a test starts the loop, so neither event can pass before
        // someone listens for it.
        window->on_loaded([this] { reports.add({{"loaded", true}}); });
        window->on_shown([this] { reports.add({{"shown", true}}); });
    }
    // Evaluates a script in the page once it has loaded.
    void in_page(const std::string& script) {
        // A failed ASSERT returns from this helper and not from the test that called it. The
        // script is then skipped, and the test goes on to its own wait and expectations.
        ASSERT_FALSE(reports.wait_for("loaded").is_null()) << "the page never finished loading";
        window->evaluate_script(script);
    }

    // Members are destroyed in reverse order, so the toolkit goes before the dialog it was built
    // with and before the reports its callbacks write to. Keep the toolkit declared after both.
    Reports reports;
    FakeFileDialog dialog;
    std::unique_ptr<Toolkit> toolkit;
    PageWindow* window = nullptr;
};

TEST_F(ToolkitWindow, PageCallsResolveWithJsonRejectWithErrorAndAnswerNullForNoValue) {
    run_window(*toolkit, *window, [&] {
        // Promise.all keeps the order of the calls whatever order they settle in. If one rejects
        // unexpectedly, the second handler reports a "failed: ..." text, so the comparison fails
        // with a reason instead of a missing report. The closing 0 gives the script a plain number
        // as its value instead of a promise.
        in_page(R"(Promise.all([
            Api.echo({a: 1, s: "\u00e9\u4e2d"}, [true, null]),
            Api.nothing(),
            Api.fail().then(() => 'resolved', e => (e instanceof Error) + ':' + e.message),
            Promise.resolve(typeof window.webkit.messageHandlers.ovriApi)
          ]).then(r => Api.report({bridge: r}), e => Api.report({bridge: 'failed: ' + e})); 0)");
        json got = reports.wait_for("bridge");
        EXPECT_EQ(got, json::parse(R"([[{"a":1,"s":"\u00e9\u4e2d"},[true,null]], null, "true:boom: it's broken", "object"])"));
    });
}

TEST_F(ToolkitWindow, OpensWithItsSettingsAndKeepsTheMinimumSize) {
    run_window(*toolkit, *window, [&] {
        ASSERT_FALSE(reports.wait_for("shown").is_null());
        auto facts = native_facts(TITLE);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->title, "Toolkit Test");
        EXPECT_FALSE(facts->decorated);
        EXPECT_TRUE(facts->resizable);
        EXPECT_EQ(facts->web_background, "#070809");
        // Position and size are polled because a window manager may apply them some time after the
        // window is shown. Each try refreshes facts, so the failure message prints the last state
        // seen.
        EXPECT_TRUE(eventually([&] {
            facts = native_facts(TITLE);
            return facts->x == 400 && facts->y == 180 && facts->width == 1120 && facts->height == 720;
        })) << facts->x << "," << facts->y << " " << facts->width << "x" << facts->height;

        // 500x400 lies below the minimum of 900x640 in both directions, so the size expected below
        // is the minimum while the move to 10,20 applies as asked.
        window->resize(500, 400);
        window->move(10, 20);
        EXPECT_TRUE(eventually([&] {
            facts = native_facts(TITLE);
            return facts->x == 10 && facts->y == 20 && facts->width == 900 && facts->height == 640;
        })) << facts->x << "," << facts->y << " " << facts->width << "x" << facts->height;
    });
}

TEST_F(ToolkitWindow, FindsElementsAndThrowsWhenThePageCannotBeAsked) {
    run_window(*toolkit, *window, [&] {
        ASSERT_FALSE(reports.wait_for("loaded").is_null());
        EXPECT_EQ(window->find_element("#preview"), std::optional<std::string>("<div id=\"preview\">"));
        EXPECT_EQ(window->find_element("#missing"), std::nullopt);
        // An element that is not there is an answer, nullopt, but a selector the page rejects is
        // an error and throws. Adding a drop listener is stricter: there a missing element throws
        // too.
        EXPECT_THROW(window->find_element("#preview[["), std::runtime_error);
        EXPECT_THROW(window->add_drop_listener("#missing", [](const json&) {}), std::runtime_error);
    });
}

TEST_F(ToolkitWindow, DropsOnTheElementReachTheListenerWithFullPathsAndNoOtherDropDoes) {
    TempDir dir;
    // The space and the accented letter are percent-encoded in the URI, so the listener gets this
    // exact path back only if the URI is decoded.
    const fs::path file = dir / "clip one \u00e9.mp4";
    std::ofstream(file) << "x";
    auto uri = [](const fs::path& p) {
        // GLib allocates the returned text and leaves it to the caller, hence the copy into a
        // std::string before g_free.
        char* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
        std::string s = u;
        g_free(u);
        return s;
    };
    Reports drops;
    run_window(*toolkit, *window, [&] {
        ASSERT_FALSE(reports.wait_for("loaded").is_null());
        window->add_drop_listener("#preview", [&](const json& event) { drops.add({{"drop", event}}); });
        // The stray drop goes first. Were it delivered by mistake, it would probably be recorded
        // by the time the second one arrives, and the count of 1 below would fail.
        window->drop(500, 50, {uri(dir / "elsewhere.mp4")});  // on #elsewhere
        window->drop(60, 10, {"https://example.org/page", uri(file)});  // on #preview's child
        json got = drops.wait_for("drop");
        // Both dropped items arrive in one event, in the order given. The web address is named by
        // its last path segment and has an empty fullPath, since it stands for no local file.
        EXPECT_EQ(got, json({{"dataTransfer",
                              {{"files", {{{"name", "page"}, {"fullPath", ""}},
                                          {{"name", file.filename().string()}, {"fullPath", file.string()}}}}}}}));
        EXPECT_EQ(drops.all().size(), 1u);

        // The page itself stays: navigating to a dropped file (or anywhere) is refused.
        window->evaluate_script("location.href = " + json(uri(file)).dump() + "; 0");
        // The 300 ms leave a navigation time to take effect. Had it been allowed, this page would
        // be gone or its address changed, and the expected report would not come.
        window->evaluate_script("setTimeout(() => Api.report({still: location.href}), 300); 0");
        EXPECT_EQ(reports.wait_for("still").get<std::string>().find("toolkit_page.html") != std::string::npos, true);
    });
}

TEST_F(ToolkitWindow, FileDialogGetsBothCasesOfEachPatternAndAnswersTheChoice) {
    dialog.answer_with({"/videos/a.MP4"});
    run_window(*toolkit, *window, [&] {
        // Each pattern is followed by its other case: "*.mp4" gives "*.mp4", "*.MP4", and "*.MOV"
        // gives "*.MOV", "*.mov". "*" has no letters to change and stays single. The labels are
        // passed on untouched.
        auto chosen = window->open_file_dialog(
            {"Pick", "/videos", {{"Video (*.mp4;*.mov)", {"*.mp4", "*.MOV"}}, {"All files", {"*"}}}});
        EXPECT_EQ(chosen, std::vector<std::string>{"/videos/a.MP4"});
    });
    ASSERT_EQ(dialog.shown().size(), 1u);
    EXPECT_EQ(dialog.requests().front().title, "Pick");
    EXPECT_EQ(dialog.requests().front().start_folder, "/videos");
    const auto seen = dialog.shown().front();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].label, "Video (*.mp4;*.mov)");
    EXPECT_EQ(seen[0].patterns, (std::vector<std::string>{"*.mp4", "*.MP4", "*.MOV", "*.mov"}));
    EXPECT_EQ(seen[1].patterns, std::vector<std::string>{"*"});
}

TEST_F(ToolkitWindow, CallsAfterTheLoopEndedDoNothingAndDoNotWait) {
    // The empty body lets the loop end at once, so every call below meets a toolkit that no longer
    // runs. A call that still waited for the loop would hang the test here.
    run_window(*toolkit, *window, [] {});
    window->move(1, 1);
    window->evaluate_script("0");
    EXPECT_TRUE(window->open_file_dialog({}).empty());
    // With no page to ask, nullopt would wrongly claim that the element is missing, so the lookup
    // throws instead.
    EXPECT_THROW(window->find_element("#preview"), std::runtime_error);
}

// Callers waiting on the toolkit's thread as the loop ends are let go with their work
// still queued; a later loop in the same process (a later window) must drop that work,
// not run it against callers that have returned.
TEST(ToolkitLoops, WorkQueuedAsALoopEndsIsNotRunByALaterLoop) {
    // Each round builds a toolkit and runs a loop of its own in the same process, so work left
    // over from one round has later loops that could pick it up.
    for (int round = 0; round < 6; ++round) {
        Toolkit toolkit(make_gtk_toolkit());
        Window& window = toolkit.create_window(test_settings(), ExposedObject{});
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 3; ++i) {
            callers.emplace_back([&] {
                while (!stop) {
                    // The queued work holds a reference to this stack variable. Run after the call
                    // has returned, it would write to a dead frame, which is the failure this test
                    // provokes.
                    int ran = 0;  // this call's own; gone once the call has returned
                    // The count is added only when the call says the work ran. A caller let go
                    // unanswered adds nothing and tries again until stop is set.
                    if (run_on_toolkit_thread([&] { ++ran; })) answered += ran;
                }
            });
        }
        // The loop ends after 30 answers, or when eventually gives up, while the three callers are
        // still queueing. Setting stop only afterwards is what makes calls collide with the loop's
        // end.
        run_window(toolkit, window, [&] { eventually([&] { return answered >= 30; }); });
        stop = true;
        // The threads use stop, answered and the toolkit's thread by reference or call, so they
        // must be joined before this round's locals go.
        for (auto& c : callers) c.join();
        EXPECT_GE(answered, 30) << "round " << round;
    }
}

}  // namespace
}  // namespace ovri::test
