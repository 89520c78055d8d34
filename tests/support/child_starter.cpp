// Starts the program its arguments name as a child, through the engine's child
// processes, and waits for it: a parent for tests of what happens to a child when its
// parent is killed.
#include <cstdio>
#include <exception>

#include "engine/platform/process.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        ovri::ChildSpec launch;
        for (int i = 1; i < argc; ++i) launch.argv.emplace_back(argv[i]);
        return ovri::start_child(launch)->wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
