#include "app_web/startup.h"

#include <cstdio>
#include <exception>

#include "app_web/command_line.h"
#include "app_web/console_run.h"
#include "app_web/diagnostics_log.h"
#include "app_web/main_window.h"
#include "util/call_trace.h"
#include "engine/leftovers.h"
#include "engine/tools.h"
#include "shell/single_instance.h"
#include "shell/toolkit.h"
#include "shell/window_toolkit_gtk.h"

namespace ovri {

int run_program(int argc, const char* const* argv) {
    const CommandLine line = read_command_line(argc, argv);
    switch (line.action) {
        case CommandLine::Action::PrintVersion: std::fputs(version_text().c_str(), stdout); return 0;
        case CommandLine::Action::PrintHelp: std::fputs(help_text().c_str(), stdout); return 0;
        case CommandLine::Action::Refuse: std::fputs((OVRI_APP_NAME ": " + line.message).c_str(), stderr); return 2;
        // No window, no log file, no single-instance name: progress stays on standard
        // error and several conversions may run at once.
        case CommandLine::Action::Convert: return run_conversions(line.files, line.convert);
        case CommandLine::Action::Run: break;
    }
    if (!line.message.empty()) std::fputs((OVRI_APP_NAME ": " + line.message).c_str(), stderr);
    // Before the log: a second copy hands over to the running one and must not empty its log.
    auto instance = claim_single_instance(line.files);
    if (instance->handed_over()) return 0;
    if (instance->running_copy_frozen()) {
        std::fputs(OVRI_APP_NAME ": the copy of the program already running is not answering; end it, then try again\n",
                   stderr);
        // Started from a desktop menu, nobody reads standard error.
        instance->notify("OvriPro Converter is not answering",
                         "The copy already running is not answering. End it, then try again.");
        return 1;
    }
    set_up_diagnostics_log();  // without a log the program still runs
    // What a copy killed mid-job left behind (its hidden partial output, scratch folders).
    remove_earlier_leftovers();
    try {
        Toolkit toolkit(make_gtk_toolkit());
        main(toolkit, *instance, line.files);
        std::fflush(nullptr);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n%s", type_name_of(e).c_str(), e.what(), current_call_trace().c_str());
    }
    std::fflush(nullptr);
    return 1;
}

}  // namespace ovri
