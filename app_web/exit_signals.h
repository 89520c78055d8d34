// The requests to end that arrive as signals (SIGTERM at logout, SIGINT from Ctrl+C in
// a terminal, SIGHUP when the terminal goes away).
#pragma once

#include <functional>
#include <vector>

namespace ovri {

// While it exists, each such request runs handler on the toolkit's thread instead of
// ending the process on the spot.
class ExitSignalWatch {
public:
    explicit ExitSignalWatch(std::function<void()> handler);
    ~ExitSignalWatch();
    ExitSignalWatch(const ExitSignalWatch&) = delete;
    ExitSignalWatch& operator=(const ExitSignalWatch&) = delete;

private:
    std::function<void()> handler_;
    std::vector<unsigned> sources_;
};

}  // namespace ovri
