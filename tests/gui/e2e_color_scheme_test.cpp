// The window's light or dark look follows the desktop while the program runs: the
// settings portal's preference when it has one, GTK's own setting when the portal leaves
// it open, and the page's prefers-color-scheme shows it.
#include <gtest/gtest.h>

#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_settings_portal.h"
#include "tests/gui/support/private_screen.h"

namespace ovri::test {
namespace {

std::string page_is(bool dark) {
    return std::string("matchMedia('(prefers-color-scheme: dark)').matches === ") + (dark ? "true" : "false") +
           " && getComputedStyle(document.documentElement).getPropertyValue('--bg').trim() === '" +
           (dark ? "#070809" : "#eef0f3") + "'";
}

TEST(E2eColorScheme, ThePageFollowsThePortalAndThenGtkWhileRunning) {
    ScopedTmpdir tmp;
    PrivateSessionBus bus;
    ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus.address());
    FakeSettingsPortal portal(bus.address(), 1);  // prefers dark; GTK's own theme here is light
    AppSession app{tmp.path() / "stderr.txt"};
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete'"));
        EXPECT_TRUE(app.wait_page(page_is(true))) << "the portal prefers dark";

        portal.change_to(2);
        EXPECT_TRUE(app.wait_page(page_is(false))) << "the portal now prefers light";
        portal.change_to(0);
        EXPECT_TRUE(app.wait_page(page_is(false))) << "no preference: GTK's light theme";

        run_on_toolkit_thread([] {
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
        });
        EXPECT_TRUE(app.wait_page(page_is(true))) << "GTK prefers dark";
        portal.change_to(2);
        EXPECT_TRUE(app.wait_page(page_is(false))) << "the portal's light wins over GTK";
        portal.change_to(0);
        EXPECT_TRUE(app.wait_page(page_is(true))) << "back to GTK, which still prefers dark";
    });
}

}  // namespace
}  // namespace ovri::test
