// The calling thread's call chain as text, one frame per line (platform backend:
// call_trace_posix.cpp).
#pragma once

#include <string>

namespace ovri {
std::string current_call_trace();
}
