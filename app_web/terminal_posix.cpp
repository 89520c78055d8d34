/*
 * Asks the system about the descriptor behind a stdio stream.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "app_web/terminal.h"

namespace ovri {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int terminal_columns(std::FILE* stream) {
    winsize size{};
    // A successful call can still report zero columns.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace ovri
