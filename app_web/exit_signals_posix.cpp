#include <glib-unix.h>

#include <csignal>

#include "app_web/exit_signals.h"

namespace ovri {

ExitSignalWatch::ExitSignalWatch(std::function<void()> handler) : handler_(std::move(handler)) {
    // GLib turns the signal into an event of the default main context, where the
    // handler may do anything.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sources_.push_back(g_unix_signal_add_full(
            G_PRIORITY_HIGH, sig,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_CONTINUE;
            },
            &handler_, nullptr));
    }
}

ExitSignalWatch::~ExitSignalWatch() {
    for (unsigned id : sources_) g_source_remove(id);
}

}  // namespace ovri
