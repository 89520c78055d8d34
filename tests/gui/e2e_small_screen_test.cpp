// The real program's window on a screen smaller than the window: entering the main
// screen centres it without clamping, so it hangs over the left edge.
#include <gtest/gtest.h>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/private_screen.h"

namespace ovri::test {
namespace {

using nlohmann::json;

TEST(E2eSmallScreen, EnteringTheMainScreenCentresWithoutClamping) {
    PrivateScreen screen("1024x768");
    ScopedTmpdir tmp;
    AppSession app(tmp.path() / "stderr.txt");
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        EXPECT_EQ(primary_screen_size(), std::make_optional(std::make_pair(1024, 768)));
        app.eval("Api.enter_app().then(r => { window.__entered = r; }), 0");
        ASSERT_TRUE(app.wait_page("window.__entered !== undefined"));
        EXPECT_EQ(app.eval("window.__entered"), json({{"ok", true}}));
        // (1024 - 1120) / 2 = -48 and (768 - 720) / 2 = 24; the shown-time centring would give 0, 24.
        std::optional<gtk_test::NativeFacts> facts;
        EXPECT_TRUE(eventually([&] {
            facts = gtk_test::native_facts(app.window());
            return facts && facts->x == -48 && facts->y == 24;
        })) << (facts ? std::to_string(facts->x) + "," + std::to_string(facts->y) : "no window");
    });
}

}  // namespace
}  // namespace ovri::test
