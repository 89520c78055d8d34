// Describing failures for the diagnostics log: the calling thread's call chain as
// text, one frame per line, and readable type names (platform backends:
// call_trace_posix.cpp, call_trace_win32.cpp).
#pragma once

#include <exception>
#include <string>

namespace ovri {
std::string current_call_trace();
// A compiler symbol or type name in its source form; unchanged when it cannot be read.
std::string demangled(const char* name);
// The dynamic type of an exception, e.g. "std::runtime_error".
std::string type_name_of(const std::exception& e);
}  // namespace ovri
