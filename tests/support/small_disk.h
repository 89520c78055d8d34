// A small tmpfs folder for tests of a full disk. Mounting needs root; a test asks
// mounted() and skips with why_not() otherwise.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace ovri::test {

class SmallDisk {
public:
    // size as mount takes it: "600k", "2m". A read-only disk takes no file at all.
    explicit SmallDisk(const std::string& size, bool read_only = false);
    ~SmallDisk();  // unmounts (lazily, so a file still open cannot keep it)
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    TempDir dir_;
    fs::path path_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace ovri::test
