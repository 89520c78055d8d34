// Readable names for the diagnostics log; the call chain itself is per platform
// (call_trace_posix.cpp, call_trace_win32.cpp).
#include "util/call_trace.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ovri {

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && plain ? plain.get() : name;
}

std::string type_name_of(const std::exception& e) { return demangled(typeid(e).name()); }

}  // namespace ovri
