// The program's start-up sequence, from the diagnostics log to the end of the loop.
#pragma once

namespace ovri {

// Sets up the log, loads the toolkit, resolves the tool paths and runs main.
// Returns the process's exit status; a failure that escapes main is written to
// standard error (the log) and gives 1.
int run_program();

}  // namespace ovri
