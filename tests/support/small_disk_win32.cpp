// Windows has no tmpfs to mount; the full-disk tests skip there.
#include "tests/support/small_disk.h"

namespace ovri::test {

SmallDisk::SmallDisk(const std::string&, bool) : path_(dir_.path()) {
    why_not_ = "a small disk is a tmpfs mount, which Windows does not have";
}

SmallDisk::~SmallDisk() = default;

}  // namespace ovri::test
