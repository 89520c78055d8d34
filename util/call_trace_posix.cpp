/*
 * Lists the calling thread's stack as text, at most 64 frames deep, making C++ names readable
 * where the symbol text holds one.
 */
#include "util/call_trace.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace ovri {

std::string current_call_trace() {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> names(backtrace_symbols(frames, n), &std::free);
    std::string out;
    for (int i = 1; i < n; ++i) {  // frame 0 is this function
        std::string line = names ? names.get()[i] : "?";
        // "binary(mangled+0x12) [0x...]": demangle the symbol when there is one.
        auto open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
        // "app(_Z3foov+0x1f)" becomes "app(foo()+0x1f)", while "app(+0x1f)" has no name and stays.
        // The plus is sought after the parenthesis because a file name may contain one.
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            const std::string mangled = line.substr(open + 1, plus - open - 1);
            line.replace(open + 1, mangled.size(), demangled(mangled.c_str()));
        }
        out += "  at " + line + "\n";
    }
    return out;
}

}  // namespace ovri
