// What the program is asked to do by its command line: the files to open (the way a
// launcher's "Open With" passes them), the files to convert without a window, or only
// to print its version or usage.
#pragma once

#include <string>
#include <vector>

#include "engine/conversion_options.h"

namespace ovri {

// How --convert converts: the window's options, and what to do about an output that
// exists already (the window asks; a script cannot).
struct ConvertSettings {
    ConversionOptions options;
    bool overwrite = false;
};

// The defaults of --convert: the window's, but the hardware encoder is asked for, not
// assumed, so a script gives the same file on every machine.
ConvertSettings default_convert_settings();

struct CommandLine {
    enum class Action { Run, Convert, PrintVersion, PrintHelp, Refuse };
    Action action = Action::Run;
    // Run and Convert: absolute local paths, in the order given (relative ones are taken
    // from the current folder, file:// URIs become their paths).
    std::vector<std::string> files;
    std::string message;  // Refuse: why, for standard error
    ConvertSettings convert;  // Convert: how
};

// Reads argv (argv[0] is the program). "--" ends the options; an argument that is not
// an option and names no local file (another scheme's URI) is skipped with a note in
// message, except with --convert, which refuses it (each FILE gets a result). The
// conversion options (--fps 60 or --fps=60, ...) are refused without --convert, as is
// --convert without a FILE or with a value the window does not offer.
CommandLine read_command_line(int argc, const char* const* argv);

// The texts printed for --version and --help.
std::string version_text();
std::string help_text();

}  // namespace ovri
