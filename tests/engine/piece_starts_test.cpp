// Where the size trial's pieces start: the choice among keyframes, the reading of
// ffprobe's answer, and real files whose keyframes are known (one starting at 1.4 s).
#include "engine/piece_starts.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/media_info.h"
#include "tests/support/test_support.h"

namespace ovri {
namespace {

TEST(PieceStarts, TheNearestKeyframeThatKeepsThePiecesApart) {
    struct Case {
        const char* what;
        std::vector<double> wanted, keyframes;
        double piece, duration, reach;
        std::vector<double> starts;
    };
    const Case cases[] = {
        {"keyframes ten seconds apart: the ones after", {4.25, 14.25}, {0, 8.333, 16.667}, 1.25, 20, 5,
         {8.333, 16.667}},
        {"the one before when nearer", {5}, {4, 9.5}, 1, 60, 5, {4}},
        {"none within reach", {20}, {0, 30}, 1, 60, 5, {20}},
        {"no keyframes read", {3, 9}, {}, 1, 12, 5, {3, 9}},
        {"a keyframe the piece before covers", {1, 2.2}, {1.5, 2.9}, 1, 10, 1, {1.5, 2.9}},
        {"only the one the piece before covers", {1, 2.2}, {1.5}, 1, 10, 1, {1.5, 2.2}},
        {"a piece that would run past the end", {18}, {16, 19.5}, 1.25, 20, 5, {16}},
        {"before the file's first moment", {0.5}, {-0.5, 4}, 1, 10, 5, {4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(starts_at_keyframes(c.wanted, c.keyframes, c.piece, c.duration, c.reach), c.starts) << c.what;
    }
}

TEST(PieceStarts, KeyframesAreReadFromTheAnswer) {
    using nlohmann::json;
    const auto packet = [](const char* at, const char* flags) {
        json p = json::object();
        if (at) p["pts_time"] = at;
        if (flags) p["flags"] = flags;
        return p;
    };
    // Two intervals that meet list their common keyframe twice, and the second may
    // begin before the first ends.
    const std::string answer = json{{"packets",
                                     {packet("8.333333", "K_"), packet("8.366667", "__"), packet("0.000000", "K_"),
                                      packet("8.333333", "K_"), packet("16.666667", "K_D"), packet(nullptr, "K_"),
                                      packet("3.0", nullptr), packet("bad", "K_")}}}
                                   .dump();
    EXPECT_EQ(keyframes_from(answer), (std::vector<double>{0, 8.333333, 16.666667}));
    EXPECT_TRUE(keyframes_from("Invalid data found when processing input").empty());
    EXPECT_TRUE(keyframes_from("{}").empty());
}

// x264's ultrafast preset puts a keyframe every 250 pictures and nowhere else: at 0,
// 8.333 and 16.667 s in a 20 s clip at 30 fps. MPEG-TS starts its clock at 1.4 s.
TEST(PieceStarts, APieceMovesToAKeyframeOfARealFile) {
    test::TempDir dir;
    const ToolPaths tools = test::real_tools();
    for (const char* name : {"clip.mp4", "clip.ts"}) {
        const auto clip = test::make_clip(dir / name, {.seconds = 20, .audio = false});
        const MediaInfo info = probe_media(tools.ffprobe, clip.string());
        ASSERT_NEAR(info.duration, 20, 0.1) << name;
        ChildSlot slot;
        const auto starts = find_piece_starts(tools.ffprobe, clip.string(), info, {4.25, 14.25}, 1.25, slot);
        ASSERT_EQ(starts.size(), 2u) << name;
        EXPECT_NEAR(starts[0], 8.333, 0.01) << name;
        EXPECT_NEAR(starts[1], 16.667, 0.01) << name;
    }
}

TEST(PieceStarts, AFileThatCannotBeReadKeepsTheWantedStarts) {
    test::TempDir dir;
    const auto path = dir / "not a video.mp4";
    {
        std::ofstream(path) << "not a video";
    }
    MediaInfo info;
    info.duration = 20;
    ChildSlot slot;
    EXPECT_EQ(find_piece_starts(test::real_tools().ffprobe, path.string(), info, {4.25, 14.25}, 1.25, slot),
              (std::vector<double>{4.25, 14.25}));
}

}  // namespace
}  // namespace ovri
