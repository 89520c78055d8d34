// The program's start-up sequence, from the diagnostics log to the end of the loop.
#pragma once

namespace ovri {

// Reads the command line (--version and --help print and end; --convert converts its
// files without a window and ends; a file is handed to the copy already running, if
// any), then sets up the log, loads the toolkit,
// resolves the tool paths and runs main. Returns the process's exit status: 2 for a
// command line it refuses; a failure that escapes main is written to standard error
// (the log) and gives 1.
int run_program(int argc, const char* const* argv);

}  // namespace ovri
