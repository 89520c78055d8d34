// Fatal-fault handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT the call
// stacks of the program's threads are written to a file descriptor, then the
// process dies of the signal as it would have without the handler.
#pragma once

namespace ovri {

// Installs the handler writing to fd (kept open by the caller). False when a
// signal action could not be installed.
bool install_fault_handler(int fd);

}  // namespace ovri
