#include "app_web/startup.h"

#include <cstdio>
#include <exception>

#include "app_web/diagnostics_log.h"
#include "app_web/main_window.h"
#include "engine/call_trace.h"
#include "engine/tools.h"
#include "shell/single_instance.h"
#include "shell/window_toolkit_gtk.h"

namespace ovri {

int run_program() {
    // Before the log: a second copy hands over to the running one and must not empty its log.
    auto instance = claim_single_instance();
    if (instance->handed_over()) return 0;
    set_up_diagnostics_log();  // without a log the program still runs
    try {
        auto toolkit = make_gtk_toolkit();
        resolve_tool_paths();
        main(*toolkit, *instance);
        std::fflush(nullptr);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n%s", type_name_of(e).c_str(), e.what(), current_call_trace().c_str());
    }
    std::fflush(nullptr);
    return 1;
}

}  // namespace ovri
