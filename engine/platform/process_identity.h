// Telling a running copy of a program from a process that took its number later: a
// process is known by its id and the moment it started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovri {

struct ProcessStamp {
    long pid = 0;
    std::uint64_t started = 0;  // in the system's own units; only compared for equality

    // "<pid>-<started>", as it appears in file names.
    std::string text() const;
    // The reverse of text(); nullopt for anything else.
    static std::optional<ProcessStamp> from_text(const std::string& text);
};

// This process's stamp.
ProcessStamp own_process_stamp();

// Whether the process the stamp names is still running (the same process, not a later
// one with the same id).
bool process_still_running(const ProcessStamp& stamp);

}  // namespace ovri
