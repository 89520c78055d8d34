// axe-core run in the real page, in the desktop's light and its dark look: a test calls
// expect_accessible(app, "what the page shows") and gets every serious or critical
// finding as a failure. scripts/setup_axe.sh fetches axe-core.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/gui/support/app_session.h"

namespace ovri::test {

inline std::filesystem::path axe_script_path() {
    const char* deps = std::getenv("TEST_DEPS");
    const std::filesystem::path root = deps && *deps ? std::filesystem::path(deps)
                                                     : std::filesystem::path(OVRI_SOURCE_DIR) / "build-test-deps";
    return root / "axe-core" / "axe.min.js";
}

// The desktop's preference as GTK gives it; the program follows it and WebKit tells the
// page through prefers-color-scheme.
inline bool show_desktop_look(AppSession& app, bool dark) {
    run_on_toolkit_thread([dark] {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    });
    // Colours that fade (buttons, radios) show the new look once their transitions end.
    return app.wait_page(std::string("matchMedia('(prefers-color-scheme: dark)').matches === ") +
                         (dark ? "true" : "false")) &&
           app.wait_page("document.getAnimations().every(a => a.playState !== 'running' || "
                         "!a.effect || a.effect.getComputedTiming().endTime === Infinity)");
}

// The serious and critical findings of one axe run over the whole page, one per line.
inline std::string axe_findings(AppSession& app) {
    if (app.eval("typeof window.axe") != "object") {
        std::ifstream in(axe_script_path(), std::ios::binary);
        if (!in) return "axe-core is missing at " + axe_script_path().string() + ": run scripts/setup_axe.sh";
        std::stringstream source;
        source << in.rdbuf();
        app.eval("(0, eval)(" + nlohmann::json(source.str()).dump() + "), 0");
        if (app.eval("typeof window.axe") != "object") return "axe-core did not load in the page";
    }
    // Let fades and slides settle first: axe reads the colours on screen.
    app.eval(
        "window.__axeFindings = null, Promise.all(document.getAnimations()"
        ".filter(a => a.effect && a.effect.getComputedTiming().endTime !== Infinity)"
        ".map(a => a.finished.catch(() => 0)))"
        ".then(() => axe.run(document, {resultTypes: ['violations']}))"
        ".then(r => { window.__axeFindings = r.violations.filter(v => v.impact === 'serious' || v.impact === 'critical')"
        "  .map(v => v.impact + ' ' + v.id + ': ' + v.help + '\\n' + v.nodes.map(n => '    ' + n.target.join(' ') + ' -- ' +"
        "  (n.failureSummary || '').replace(/\\s+/g, ' ')).join('\\n')).join('\\n'); },"
        " e => { window.__axeFindings = 'axe-core failed: ' + e; }), 0");
    if (!app.wait_page("window.__axeFindings !== null", std::chrono::seconds(120))) return "axe-core gave no answer";
    const auto found = app.eval("window.__axeFindings");
    return found.is_string() ? found.get<std::string>() : "axe-core gave no answer";
}

// No serious or critical finding in what the page shows now, in either look.
inline void expect_accessible(AppSession& app, const std::string& shown) {
    for (const bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        if (!show_desktop_look(app, dark)) {
            ADD_FAILURE() << shown << ": the page did not follow the desktop's " << look << " look";
            continue;
        }
        EXPECT_EQ(axe_findings(app), "") << shown << ", " << look << " look";
    }
}

}  // namespace ovri::test
