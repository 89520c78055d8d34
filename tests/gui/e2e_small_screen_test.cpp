// The real program's window on screens smaller than its full size: it takes the
// screen's size and keeps its title bar on screen, and a real click on its close
// button (XTEST through xdotool) closes it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/private_screen.h"

namespace ovri::test {
namespace {

using nlohmann::json;

void xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
}

struct ScreenCase {
    std::string screen;
    int sw, sh;
};

// One screen per process (CTest runs each case on its own): GTK keeps its first display.
class E2eSmallScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(E2eSmallScreen, TheWindowFitsAndItsCloseButtonWorks) {
    {
        const ScreenCase& c = GetParam();
        PrivateScreen screen(c.screen);
        ScopedTmpdir tmp;
        AppSession app(tmp.path() / "stderr.txt");
        bool closed_by_click = false;
        app.run([&] {
            ASSERT_TRUE(app.ready_for_drops());
            app.eval("Api.enter_app().then(r => { window.__entered = r; }), 0");
            ASSERT_TRUE(app.wait_page("window.__entered !== undefined"));
            std::optional<NativeFacts> facts;
            ASSERT_TRUE(eventually([&] {
                facts = app.native_facts();
                return facts && facts->x >= 0 && facts->y >= 0 && facts->x + facts->width <= c.sw &&
                       facts->y + facts->height <= c.sh;
            })) << (facts ? std::to_string(facts->x) + "," + std::to_string(facts->y) + " " +
                                std::to_string(facts->width) + "x" + std::to_string(facts->height)
                          : "no window");
            ASSERT_TRUE(app.wait_page("innerWidth === " + std::to_string(facts->width)));
            EXPECT_TRUE(app.snapshot("e2e_screen_" + std::string(c.screen) + ".png"));
            const auto [bx, by] = app.centre_of("#btn-close");
            const int x = facts->x + bx, y = facts->y + by;
            EXPECT_TRUE(x > 0 && x < c.sw && y > 0 && y < c.sh) << x << "," << y;
            xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
            closed_by_click = eventually([&] { return !app.native_facts(); });
        });
        EXPECT_TRUE(closed_by_click);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, E2eSmallScreen,
                         ::testing::Values(ScreenCase{"1024x768", 1024, 768}, ScreenCase{"900x640", 900, 640}),
                         [](const auto& info) { return "Screen" + info.param.screen; });

}  // namespace
}  // namespace ovri::test
