// What the program is asked to do by its command line: the files to open (the way a
// launcher's "Open With" passes them), or only to print its version or usage.
#pragma once

#include <string>
#include <vector>

namespace ovri {

struct CommandLine {
    enum class Action { Run, PrintVersion, PrintHelp, Refuse };
    Action action = Action::Run;
    // Run: absolute local paths, in the order given (relative ones are taken from the
    // current folder, file:// URIs become their paths).
    std::vector<std::string> files;
    std::string message;  // Refuse: why, for standard error
};

// Reads argv (argv[0] is the program). "--" ends the options; an argument that is not
// an option and names no local file (another scheme's URI) is skipped with a note in
// message.
CommandLine read_command_line(int argc, const char* const* argv);

// The texts printed for --version and --help.
std::string version_text();
std::string help_text();

}  // namespace ovri
