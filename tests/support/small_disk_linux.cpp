/*
 * Mounts a size-limited tmpfs in a folder of its own inside a temp folder. Failure does not throw:
 * mounted_ stays false and why_not_ holds the reason.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ovri::test {

SmallDisk::SmallDisk(const std::string& size, bool read_only) : path_(dir_.path() / "disk") {
    fs::create_directory(path_);
    if (geteuid() != 0) {
        why_not_ = "mounting a " + size + " tmpfs needs root; this test runs as uid " + std::to_string(geteuid());
        return;
    }
    const std::string options = "size=" + size + ",mode=0777";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0), options.c_str()) != 0) {
        why_not_ = "cannot mount a " + size + " tmpfs at " + path_.string() + ": " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // This runs before dir_ is destroyed, so TempDir's recursive delete meets a plain folder, not
    // a mount.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace ovri::test
