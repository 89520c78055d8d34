// `cmake --install` gives a layout whose resource folder the program recognises.
#include <gtest/gtest.h>

#include "engine/process.h"
#include "engine/tools.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

TEST(InstalledLayout, ResourcesComeFromTheInstalledResourceFolder) {
    test::TempDir prefix;
    auto install = start_child({{OVRI_CMAKE_COMMAND, "--install", OVRI_BUILD_DIR, "--prefix", prefix.path().string()},
                                StdoutMode::Capture,
                                StderrMode::Capture});
    auto out = install->communicate(std::chrono::minutes(2));
    ASSERT_TRUE(out && out->exit_code == 0) << (out ? out->err : "timed out");

    const fs::path exe = prefix / "bin/ovripro-converter";
    const fs::path res = prefix / "share/ovripro-converter";
    EXPECT_TRUE(fs::is_regular_file(exe));
    ASSERT_EQ(resource_roots_for(exe), (std::vector<fs::path>{res, prefix / "bin"}));

    ResourceRootsOverride roots(resource_roots_for(exe));
    EXPECT_EQ(_ff("ffmpeg"), (res / "ffmpeg/bin/ffmpeg").string());
    EXPECT_EQ(_ff("ffprobe"), (res / "ffmpeg/bin/ffprobe").string());
    EXPECT_EQ(_ui_path(), (res / "webui/index.html").string());
    EXPECT_EQ(fs::file_size(_ui_path()), fs::file_size(fs::path(OVRI_SOURCE_DIR) / "webui/index.html"));
}
