// Installing and packaging the build folder from a test. `cmake --install` and cpack
// both rewrite the build folder's install_manifest.txt, so each run holds a lock on the
// build folder until the caller has what it needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace ovri::test {

struct Installed {
    ToolRun run;
    std::vector<std::string> manifest;  // the lines of install_manifest.txt this install wrote
};

// `cmake --install <build> --prefix prefix`, and the manifest it left.
Installed install_build(const std::filesystem::path& prefix);

// `cpack -G DEB` of the build into out_dir; the package's path, or nullopt (why in run).
std::optional<std::filesystem::path> package_build(const std::filesystem::path& out_dir, ToolRun& run);

}  // namespace ovri::test
