// Where the program finds ffmpeg, ffprobe, the AI tool and its page.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/api.h"
#include "engine/tools.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

class ToolLookup : public ::testing::Test {
protected:
    test::TempDir tree;
    fs::path res = tree / "res";
    fs::path own = tree / "own";
    void SetUp() override {
        fs::create_directories(res);
        fs::create_directories(own);
    }
};

}  // namespace

TEST_F(ToolLookup, InstalledLayoutPutsItsResourceFolderFirst) {
    fs::create_directories(tree / "prefix/bin");
    EXPECT_EQ(resource_roots_for(tree / "prefix/bin/app"), std::vector<fs::path>{tree / "prefix/bin"});
    fs::create_directories(tree / "prefix/share/ovripro-converter");
    EXPECT_EQ(resource_roots_for(tree / "prefix/bin/app"),
              (std::vector<fs::path>{tree / "prefix/share/ovripro-converter", tree / "prefix/bin"}));
    // Only a bin folder marks an installed build.
    fs::create_directories(tree / "share/ovripro-converter");
    EXPECT_EQ(resource_roots_for(tree / "build/app"), std::vector<fs::path>{tree / "build"});
}

TEST_F(ToolLookup, FfmpegPlacesAndRootsInOrder) {
    struct Case {
        std::vector<std::string> files;  // relative to the tree
        std::string expected;            // relative to the tree
    };
    const Case cases[] = {
        {{}, "res/ffmpeg/bin/ffmpeg"},  // nothing anywhere: the first root's ffmpeg/bin
        {{"own/ffmpeg"}, "own/ffmpeg"},
        {{"own/ffmpeg/ffmpeg"}, "own/ffmpeg/ffmpeg"},
        {{"own/ffmpeg/bin/ffmpeg", "res/ffmpeg"}, "res/ffmpeg"},    // the resource folder beats the own folder
        {{"res/ffmpeg\\bin/ffmpeg", "res/ffmpeg/bin/ffmpeg"}, "res/ffmpeg\\bin/ffmpeg"},
        {{"res/ffmpeg/bin/ffmpeg", "res/ffmpeg/ffmpeg"}, "res/ffmpeg/bin/ffmpeg"},
    };
    for (const auto& c : cases) {
        test::TempDir t;
        for (const auto& f : c.files) touch(t.path() / f);
        fs::create_directories(t / "res");
        fs::create_directories(t / "own");
        ResourceRootsOverride roots({t / "res", t / "own"});
        EXPECT_EQ(fs::path(media_tool_path("ffmpeg")), t.path() / c.expected) << c.expected;
    }
}

TEST_F(ToolLookup, WithoutResourceFolderBothFallbacksUseTheOwnFolder) {
    ResourceRootsOverride roots({own});
    EXPECT_EQ(fs::path(media_tool_path("ffprobe")), own / "ffmpeg/bin/ffprobe");
    EXPECT_EQ(fs::path(web_page_path()), own / "webui/index.html");
}

TEST_F(ToolLookup, PageFallsBackToTheLastRoot) {
    ResourceRootsOverride roots({res, own});
    EXPECT_EQ(fs::path(web_page_path()), own / "webui/index.html");
    touch(own / "webui/index.html");
    touch(res / "webui/index.html");
    EXPECT_EQ(fs::path(web_page_path()), res / "webui/index.html");
    fs::remove(res / "webui/index.html");
    fs::create_directories(res / "webui/index.html");  // a folder is no page
    EXPECT_EQ(fs::path(web_page_path()), own / "webui/index.html");
}

TEST_F(ToolLookup, AiToolPresenceNeedsTheModelBesideIt) {
    ResourceRootsOverride roots({res, own});
    EXPECT_FALSE(ai_tool_present());
    EXPECT_EQ(find_rife_tool(), std::nullopt);

    // The tool alone: absent for the page, found for a job.
    touch(own / "rife" / RIFE_NAME);
    EXPECT_FALSE(ai_tool_present());
    EXPECT_EQ(find_rife_tool(), (own / "rife" / RIFE_NAME).string());

    // A file named like the model folder is no model folder.
    touch(own / "rife/rife-v4.6");
    EXPECT_FALSE(ai_tool_present());

    // Tool and model in the root, a second tool alone in its rife folder: present
    // (from the root) while the lookup returns the copy in "rife".
    touch(res / RIFE_NAME);
    fs::create_directories(res / "rife-v4.6");
    touch(res / "rife" / RIFE_NAME);
    EXPECT_TRUE(ai_tool_present());
    EXPECT_EQ(find_rife_tool(), (res / "rife" / RIFE_NAME).string());
}

TEST_F(ToolLookup, AFolderNamedLikeTheToolIsNoTool) {
    ResourceRootsOverride roots({own});
    fs::create_directories(own / "rife-ncnn-vulkan");
    fs::create_directories(own / "rife-v4.6");
    EXPECT_FALSE(ai_tool_present());
    EXPECT_EQ(find_rife_tool(), std::nullopt);
}

// The tool with its model, in each place it is looked for; none of the others holds it.
TEST_F(ToolLookup, AiToolIsFoundBesideTheProgramInTheUsersFolderAndOnThePath) {
#ifdef _WIN32
    const char* data_variable = "LOCALAPPDATA";
    const std::string separator = ";";
#else
    const char* data_variable = "XDG_DATA_HOME";
    const std::string separator = ":";
#endif
    const fs::path data = tree / "data", on_path = tree / "bin";
    const fs::path users_own = data / "ovripro-converter" / "rife";
    test::ScopedEnv data_home(data_variable, data.string());
    test::ScopedEnv path("PATH", (tree / "elsewhere").string() + separator + "relative" + separator + on_path.string());
    ResourceRootsOverride roots({own});
    EXPECT_EQ(ai_tool_user_folder(), users_own);

    for (const fs::path& folder : {own / "rife", users_own, on_path}) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(ai_tool_present());
        touch(folder / RIFE_NAME);
        fs::create_directories(folder / RIFE_MODEL);
        EXPECT_TRUE(ai_tool_present());
        EXPECT_EQ(find_rife_tool(), (folder / RIFE_NAME).string());
        fs::remove_all(folder);
    }
}

TEST(ToolPaths, TheBuildLaysOutTheRealTools) {
    // The test binaries sit beside the build's resource layout, as the program does.
    const ToolPaths tools = resolve_tool_paths();
    EXPECT_EQ(fs::canonical(tools.ffmpeg), fs::canonical(test::real_ffmpeg()));
    EXPECT_EQ(fs::canonical(tools.ffprobe), fs::canonical(test::real_ffprobe()));
}
