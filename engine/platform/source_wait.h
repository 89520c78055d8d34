// The first read of a source that may never deliver (a named pipe with no writer, a
// device): told apart from a slow one before a tool is left waiting on it for good.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ovri {

enum class SourceWait { ready, silent, cancelled };

// Waits until the source at path (UTF-8) has bytes to read, at most limit, asking
// stop() every tenth of a second. Plain files are ready at once (so is anything that
// cannot be opened: the tool that reads it then says why); a pipe or device that has
// delivered nothing within limit is silent.
SourceWait wait_for_first_bytes(const std::string& path, std::chrono::milliseconds limit,
                                const std::function<bool()>& stop);

}  // namespace ovri
