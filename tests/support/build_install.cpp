/*
 * Runs the build's install and packaging commands for tests, one at a time across processes. Both
 * functions take the same file lock first and drop it on return, so the manifest or package is
 * looked up before another run can start. The tool's own result travels back in a ToolRun beside
 * what was found.
 */
#include "tests/support/build_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "engine/platform/process.h"

namespace fs = std::filesystem;

namespace ovri::test {
namespace {

// An exclusive lock on the build folder's installs, across test processes.
class InstallLock {
public:
    // O_CLOEXEC keeps the descriptor out of the programs started under the lock; an inherited copy
    // would hold the lock past the close in the destructor.
    InstallLock() : fd_(::open((std::string(OVRI_BUILD_DIR) + "/.install.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~InstallLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    int fd_;
};

}  // namespace

Installed install_build(const fs::path& prefix) {
    InstallLock lock;
    Installed result;
    result.run = run_tool({OVRI_CMAKE_COMMAND, "--install", OVRI_BUILD_DIR, "--prefix", prefix.string()});
    std::ifstream in(fs::path(OVRI_BUILD_DIR) / "install_manifest.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.manifest.push_back(line);
    return result;
}

std::optional<fs::path> package_build(const fs::path& out_dir, ToolRun& run) {
    InstallLock lock;
    run = run_tool({OVRI_CPACK_COMMAND, "-G", "DEB", "--config", std::string(OVRI_BUILD_DIR) + "/CPackConfig.cmake",
                    "-B", out_dir.string()});
    if (!run.ok) return std::nullopt;
    for (const auto& e : fs::directory_iterator(out_dir))
        if (e.path().extension() == ".deb") return e.path();
    // cpack itself succeeded here, so run.ok stays true and the empty return value is what tells
    // the caller.
    run.output += "\nno .deb in " + out_dir.string();
    return std::nullopt;
}

}  // namespace ovri::test
