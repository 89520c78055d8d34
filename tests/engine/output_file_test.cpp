// The hidden temporary output: a name that fits wherever the output's name fits.
#include "engine/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "util/path_text.h"
#include "engine/platform/process.h"
#include "util/text_utils.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kCjk = "\xe5\x8b\x95";          // 動, 3 bytes, 1 UTF-16 unit
const std::string kEmoji = "\xf0\x9f\x8e\xac";    // 🎬, 4 bytes, 2 UTF-16 units
const std::string kAccent = "\xc3\xa9";           // é, 2 bytes
#ifdef _WIN32
constexpr bool kLeadingDotHides = false;
#else
constexpr bool kLeadingDotHides = true;
#endif

// Characters of four UTF-8 bytes take two UTF-16 units, the others one.
std::size_t utf16_units(const std::string& s) {
    std::size_t units = 0;
    for (unsigned char c : s) units += (c & 0xC0) != 0x80 ? 1 : 0;  // one per character
    for (unsigned char c : s) units += c >= 0xF0 ? 1 : 0;            // one more per 4-byte character
    return units;
}

bool is_hex8(const std::string& s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

TEST(TemporaryOutputName, FitsWhereTheOutputNameFits) {
    const std::string stems[] = {
        "a",
        "clip_ovri_60fps",
        std::string(44, 'x'),                        // names up to 64 bytes are not cut
        std::string(60, 'x'),
        std::string(200, 'x') + "_ovri_60fps",
        std::string(240, 'x') + "_ovri_60fps",       // 255-byte output name
        repeat(kCjk, 76) + "_ovri_60fps",            // 243 bytes: failed with "File name too long"
        repeat(kCjk, 76) + "_ovri_120fps",
        repeat(kCjk, 80),                            // 244 bytes
        repeat(kEmoji, 62) + "_ovri_60fps",          // 259 bytes: fits UTF-16 file systems only
        "a" + repeat(kEmoji, 60),                    // a cut must not split the 4-byte characters
        "ab" + repeat(kAccent, 120),
        repeat(kCjk, 20) + "_ovri_60fps",            // 71 bytes
    };
    test::TempDir dir;
    for (const auto& stem : stems) {
        const std::string name = stem + ".mp4";
        const std::string out = utf8_from_path(dir / path_from_utf8(name));
        PendingOutput pending(out);
        const fs::path temp = path_from_utf8(pending.temp_path());
        const std::string temp_name = utf8_from_path(temp.filename());
        SCOPED_TRACE(name.size());

        EXPECT_EQ(temp.parent_path(), dir.path());
        ASSERT_GT(temp_name.size(), 19u);
        EXPECT_EQ(temp_name.front(), '.');
        EXPECT_EQ(temp_name.substr(temp_name.size() - 9), ".part.mp4");
        const std::string tag = temp_name.substr(temp_name.size() - 17, 8);
        EXPECT_TRUE(is_hex8(tag)) << tag;
        EXPECT_EQ(temp_name[temp_name.size() - 18], '.');

        EXPECT_LE(temp_name.size(), std::max(name.size(), SHORT_NAME));
        EXPECT_LE(utf16_units(temp_name), std::max(utf16_units(name), SHORT_NAME));
        EXPECT_TRUE(utf8_is_valid(temp_name));
        // The stem's head as it was, cut no more than needed: one more character would not fit.
        const std::string head = temp_name.substr(1, temp_name.size() - 19);
        EXPECT_EQ(stem.compare(0, head.size(), head), 0);
        if (head != stem) {
            std::size_t next = head.size() + 1;
            while (next < stem.size() && (static_cast<unsigned char>(stem[next]) & 0xC0) == 0x80) ++next;
            const std::string longer = "." + stem.substr(0, next) + "." + tag + ".part.mp4";
            EXPECT_TRUE(longer.size() > std::max(name.size(), SHORT_NAME) ||
                        utf16_units(longer) > std::max(utf16_units(name), SHORT_NAME))
                << "cut more than needed: " << head.size() << " of " << stem.size() << " bytes kept";
        }
    }
}

TEST(TemporaryOutputName, CutNamesStayUnique) {
    test::TempDir dir;
    const std::string out = utf8_from_path(dir / path_from_utf8(repeat(kCjk, 76) + "_ovri_60fps.mp4"));
    PendingOutput first(out);
    std::ofstream(first.temp_path()) << "x";
    PendingOutput second(out);
    EXPECT_NE(first.temp_path(), second.temp_path());
}

// A real conversion of a source named with 76 CJK characters, and of one whose output
// name takes all 255 bytes.
TEST(TemporaryOutputName, LongNamedSourcesConvert) {
    test::TempDir dir;
    const std::string sources[] = {
        repeat(kCjk, 76) + ".mp4",  // output name 243 bytes
        repeat(kCjk, 80) + ".mov",  // output name exactly 255 bytes
    };
    for (const auto& name : sources) {
        const fs::path src = test::make_clip(dir / path_from_utf8(name), {.seconds = 0.5, .width = 160, .height = 120});
        const std::string out = output_path_for(utf8_from_path(src), "60");
        ASSERT_LE(utf8_from_path(path_from_utf8(out).filename()).size(), 255u);
        PendingOutput pending(out);
        auto child = start_child({{test::real_ffmpeg(), "-y", "-v", "error", "-i", utf8_from_path(src), "-c:v", "libx264",
                                   "-preset", "ultrafast", "-c:a", "aac", pending.temp_path()},
                                  StdoutMode::Discard,
                                  StderrMode::Tail});
        ASSERT_EQ(child->wait(), 0) << child->stderr_tail();
        pending.commit();
        EXPECT_TRUE(fs::exists(path_from_utf8(out)));
        EXPECT_FALSE(test::stream_of(test::probe_json(path_from_utf8(out)), "video").is_null());
        EXPECT_FALSE(fs::exists(path_from_utf8(pending.temp_path())));
    }
}

// Output names that would pass 255 bytes lose the end of the stem, between characters;
// the suffix stays whole.
TEST(OutputName, LongNamesAreShortenedToFit) {
    const struct {
        std::string source_name;
        std::string fps;
        std::string output_name;
    } table[] = {
        {"clip.mov", "60", "clip_ovri_60fps.mp4"},
        {std::string(240, 'a') + ".mp4", "60", std::string(240, 'a') + "_ovri_60fps.mp4"},  // 255: as it is
        {std::string(241, 'a') + ".mp4", "60", std::string(240, 'a') + "_ovri_60fps.mp4"},
        {std::string(250, 'a') + ".mp4", "120", std::string(239, 'a') + "_ovri_120fps.mp4"},
        {"a" + repeat(kAccent, 122) + "b.mp4", "60", "a" + repeat(kAccent, 119) + "_ovri_60fps.mp4"},
        {repeat(kEmoji, 62) + ".mkv", "60", repeat(kEmoji, 60) + "_ovri_60fps.mp4"},
        {repeat(kCjk, 84) + ".mp4", "60", repeat(kCjk, 80) + "_ovri_60fps.mp4"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.source_name.size());
        const std::string out = output_path_for("/videos/" + c.source_name, c.fps);
        EXPECT_EQ(out, "/videos/" + c.output_name);
        EXPECT_LE(file_name_of(out).size(), MAX_NAME_BYTES);
        EXPECT_EQ(utf8_valid(file_name_of(out)), file_name_of(out));
    }
}

// What stands where the output would go: a folder or a device is said, a file that
// can be replaced and a free name are not.
TEST(OutputName, WhatStandsInTheWayIsSaid) {
    test::TempDir dir;
    fs::create_directories(dir / "taken_ovri_60fps.mp4");
    std::ofstream(dir / "old_ovri_60fps.mp4") << "an earlier result";
    EXPECT_EQ(output_name_problem(utf8_from_path(dir / "taken_ovri_60fps.mp4")),
              "A folder named taken_ovri_60fps.mp4 is in the way: the video cannot take its name");
    EXPECT_EQ(output_name_problem(utf8_from_path(dir / "old_ovri_60fps.mp4")), std::nullopt);
    EXPECT_EQ(output_name_problem(utf8_from_path(dir / "free_ovri_60fps.mp4")), std::nullopt);
}

TEST(OutputName, AChosenFolderTakesTheSameName) {
#ifdef _WIN32
    const std::string sep = "\\";  // the platform's own, after a folder that lacks one
#else
    const std::string sep = "/";
#endif
    struct Case {
        std::string src, folder, out;
    } cases[] = {
        {"/videos/clip.mov", "", "/videos/clip_ovri_60fps.mp4"},
        {"/videos/clip.mov", "/elsewhere", "/elsewhere" + sep + "clip_ovri_60fps.mp4"},
        {"/videos/clip.mov", "/elsewhere/", "/elsewhere/clip_ovri_60fps.mp4"},
        {"/videos/it's \"é\".tar.mkv", "/out put", "/out put" + sep + "it's \"é\".tar_ovri_60fps.mp4"},
        {"/videos/.hidden", "/o", "/o" + sep + (kLeadingDotHides ? "hidden" : ".hidden") + "_ovri_60fps.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src + " -> " + c.folder);
        EXPECT_EQ(output_path_for(c.src, "60", c.folder), c.out);
    }
}

// Where a leading dot hides a file, the output of a source named with one is still
// seen; Windows keeps the name as it is, its dot hiding nothing there.
TEST(OutputName, AnOutputIsNeverHiddenByItsName) {
    struct Case {
        std::string source_name, visible, as_is;
    } cases[] = {
        {".mp4", "mp4_ovri_60fps.mp4", ".mp4_ovri_60fps.mp4"},
        {".holiday.mkv", "holiday_ovri_60fps.mp4", ".holiday_ovri_60fps.mp4"},
        {"..two dots.mov", "two dots_ovri_60fps.mp4", "..two dots_ovri_60fps.mp4"},
        {"...", "video_ovri_60fps.mp4", "..._ovri_60fps.mp4"},
        {"....mp4", "mp4_ovri_60fps.mp4", "....mp4_ovri_60fps.mp4"},
        {".\u00e9t\u00e9.mp4", "\u00e9t\u00e9_ovri_60fps.mp4", ".\u00e9t\u00e9_ovri_60fps.mp4"},
        {"clip.mp4", "clip_ovri_60fps.mp4", "clip_ovri_60fps.mp4"},
        {"a.b.mp4", "a.b_ovri_60fps.mp4", "a.b_ovri_60fps.mp4"},
    };
    for (const auto& c : cases) {
        const std::string expected = kLeadingDotHides ? c.visible : c.as_is;
        EXPECT_EQ(output_path_for("/videos/" + c.source_name, "60"), "/videos/" + expected) << c.source_name;
        EXPECT_EQ(file_name_of(output_path_for("/videos/" + c.source_name, "60", "/out")), expected) << c.source_name;
    }
}

TEST(OutputName, WhyAChosenFolderCannotTakeTheOutputIsSaid) {
    test::TempDir dir;
    std::ofstream(dir / "a file") << "x";
    const std::string gone = utf8_from_path(dir / "gone");
    const std::string file = utf8_from_path(dir / "a file");
    EXPECT_EQ(output_folder_problem(gone), "The folder " + gone + " is not there any more");
    EXPECT_EQ(output_folder_problem(file), file + " is not a folder");
    EXPECT_EQ(output_folder_problem(utf8_from_path(dir.path())), std::nullopt);
    // The check leaves nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    test::SmallDisk read_only("100k", true);
    if (!read_only.mounted()) GTEST_SKIP() << read_only.why_not();
    const std::string ro = utf8_from_path(read_only.path());
    EXPECT_EQ(output_folder_problem(ro), "The folder " + ro + " does not take new files: Read-only file system");
}

}  // namespace
