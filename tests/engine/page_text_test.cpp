// Texts on their way into page scripts, and the output file's name and safe writing.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "engine/leftovers.h"
#include "engine/output_file.h"
#include "util/text_utils.h"
#include "shell/page_script.h"
#include "engine/platform/temp_paths.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

TEST(JsonString, EveryNonAsciiCharacterIsEscaped) {
    EXPECT_EQ(json_ascii_string("640\u00d7360 \u00b7 30 fps"), R"("640\u00d7360 \u00b7 30 fps")");
    EXPECT_EQ(json_ascii_string("a\"b\\c\n</script>"), R"("a\"b\\c\n</script>")");
    // A character past U+FFFF needs two escapes, a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
    // whose upper ten bits give d83d and lower ten de00.
    EXPECT_EQ(json_ascii_string("\U0001F600"), R"("\ud83d\ude00")");
}

// The length rides along only when it is known; without it the call keeps its old form.
TEST(FileLoadedScript, CarriesTheLengthOnlyWhenKnown) {
    // The length is the fourth argument, so a known one forces the third to be written even when
    // there is no problem: "" stands in its place. Zero, negative, NaN and infinite lengths all
    // count as unknown; the last two could not be written as JSON numbers anyway. A known one gets
    // three decimals.
    const struct {
        std::string problem;
        double duration;
        std::string script;
    } cases[] = {
        {"", 0, R"(ovriFileLoaded("x.mp4","m"))"},
        {"Gone", 0, R"(ovriFileLoaded("x.mp4","m","Gone"))"},
        {"", 12.5, R"(ovriFileLoaded("x.mp4","m","",{"duration":12.500}))"},
        {"", -1, R"(ovriFileLoaded("x.mp4","m"))"},
        {"", std::numeric_limits<double>::quiet_NaN(), R"(ovriFileLoaded("x.mp4","m"))"},
        {"", std::numeric_limits<double>::infinity(), R"(ovriFileLoaded("x.mp4","m"))"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_loaded_script("x.mp4", "m", c.problem, c.duration), c.script);
}

TEST(Utf8Cut, CountsCharactersNotBytes) {
    EXPECT_EQ(utf8_head("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
    EXPECT_EQ(utf8_tail("ab\u00e9cd", 3), "\u00e9cd");
    EXPECT_EQ(utf8_tail("ab", 5), "ab");
    EXPECT_EQ(utf8_head("\U0001F600x", 1), "\U0001F600");
    EXPECT_EQ(utf8_tail("ab", 0), "");
    // The literal is in two pieces because "\xffb" would be read as one hex escape. Repair comes
    // first and makes three characters, a, U+FFFD and b, so a head of 2 ends after the
    // replacement.
    EXPECT_EQ(utf8_head("a\xff" "b", 2), "a\ufffd");  // cut after repair
}

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
    // Three bytes make four characters; one byte left over ends in "==", two in "=". The last case
    // gives its length, since the zero byte would otherwise end the string, and reaches both
    // characters that are neither letter nor digit: ff fe 00 gives //4A and fb gives +w==.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00\xfb", 4), "//4A+w=="},
    };
    for (const auto& [bytes, text] : cases) {
        // The encoder writes into the caller's memory, so the buffer must have its full length
        // beforehand. The returned pointer has to be its end, and '?' is outside the alphabet, so
        // a place left unwritten shows in the comparison.
        std::string out(base64_length(bytes.size()), '?');
        EXPECT_EQ(base64_encode(bytes, out.data()), out.data() + out.size()) << text;
        EXPECT_EQ(out, text);
        EXPECT_EQ(test::base64_decode(out), bytes);
    }
}

// Each byte that belongs to no character becomes one U+FFFD; text that is valid stays.
TEST(Utf8Repair, ReplacesEachByteThatIsNoCharacter) {
    const std::string bad = "\ufffd";
    // The zero byte in the last case is replaced although it is valid UTF-8; the length 3 keeps it
    // and the b after it in the string.
    const struct {
        std::string raw;
        std::string repaired;
    } cases[] = {
        {"plain", "plain"},
        {"\u00e9\u65e5\U0001F600", "\u00e9\u65e5\U0001F600"},
        {"\xC0\xAF", bad + bad},                // overlong "/"
        {"\xED\xA0\x80", bad + bad + bad},      // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
        {"ab\xE2\x82", "ab" + bad + bad},        // cut short at the end
        {"\xE2\x82x", bad + bad + "x"},          // cut short before more text
        {"\x80", bad},                           // a lone continuation byte
        {std::string("a\0b", 3), "a" + bad + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_valid(c.raw), c.repaired) << c.raw;
        // The check and the repair must agree: a text is valid exactly when repairing it changes
        // nothing.
        EXPECT_EQ(utf8_is_valid(c.raw), c.raw == c.repaired) << c.raw;
        EXPECT_TRUE(utf8_is_valid(utf8_valid(c.raw))) << c.raw;
    }
}

TEST(OutputName, BesideTheSourceWithoutItsExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"/v/clip.mov", "/v/clip_ovri_60fps.mp4"},
        {"/v/clip", "/v/clip_ovri_60fps.mp4"},
        {"/v/a.b.mov", "/v/a.b_ovri_60fps.mp4"},
        // A name of dots before its last dot has no extension; where a leading dot hides
        // a file, the output's name drops them.
#ifdef _WIN32
        {"/v/.hidden", "/v/.hidden_ovri_60fps.mp4"},
        {"/v/..x", "/v/..x_ovri_60fps.mp4"},
#else
        {"/v/.hidden", "/v/hidden_ovri_60fps.mp4"},
        {"/v/..x", "/v/x_ovri_60fps.mp4"},
#endif
        {"/v.d/clip", "/v.d/clip_ovri_60fps.mp4"},
        {"C:\\v.d\\clip", "C:\\v.d\\clip_ovri_60fps.mp4"},
        {"/v/clip.", "/v/clip_ovri_60fps.mp4"},
    };
    for (const auto& [src, out] : cases) EXPECT_EQ(output_path_for(src, "60"), out) << src;
    EXPECT_EQ(output_path_for("/v/clip.mp4", "120"), "/v/clip_ovri_120fps.mp4");
    EXPECT_EQ(file_name_of("/v/a'b.mp4"), "a'b.mp4");
    EXPECT_EQ(file_name_of("C:\\v\\c.mp4"), "c.mp4");
}

TEST(PendingOutput, ReplacesTheOutputOnlyOnCommit) {
    test::TempDir dir;
    const std::string out = (dir / "clip_ovri_60fps.mp4").string();
    std::ofstream(out) << "earlier";
    {
        PendingOutput p(out);
        // In the output's own folder the rename at commit stays within one file system.
        EXPECT_EQ(fs::path(p.temp_path()).parent_path(), dir.path());
        EXPECT_EQ(fs::path(p.temp_path()).filename().string().front(), '.');
        // ffmpeg picks the container by the extension when no format is given, so the temporary
        // name must end like the output.
        EXPECT_EQ(fs::path(p.temp_path()).extension(), ".mp4");
        std::ofstream(p.temp_path()) << "half";
    }  // not committed: the temporary file goes, the earlier output stays
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(test::read_text(out), "earlier");

    PendingOutput p(out);
    std::ofstream(p.temp_path()) << "new";
    p.commit();
    EXPECT_EQ(test::read_text(out), "new");
    // p is still alive here, so it is the commit that took the temporary name away, not the
    // destructor.
    EXPECT_FALSE(fs::exists(p.temp_path()));
}

TEST(PendingOutput, CommitWithoutAFileFailsClearly) {
    test::TempDir dir;
    // Nothing is ever written to the temporary path, so the commit has no file to put in place.
    // The error must name the output, not the hidden temporary file.
    PendingOutput p((dir / "x.mp4").string());
    try {
        p.commit();
        FAIL() << "commit succeeded without a file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot save x.mp4"), std::string::npos) << e.what();
    }
}

TEST(Leftovers, AProgramEndingMidJobRemovesPartialOutputsAndScratchFolders) {
    // Declared before the scratch folder is made, so that the folder lands in here and the loop at
    // the end can look for what stayed behind.
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    PendingOutput finished((dir / "done.mp4").string());
    std::ofstream(finished.temp_path()) << "complete";
    finished.commit();
    {
        // Both objects are still alive when remove_leftovers() runs, as in a program that ends
        // mid-job, so the checks see its work and not that of the destructors. Those run
        // afterwards and must cope with paths that are already gone.
        PendingOutput running((dir / "clip_ovri_60fps.mp4").string());
        ScratchDir scratch("ovri_rife_");
        std::ofstream(running.temp_path()) << "half";
        std::ofstream(scratch.path() / "00000001.jpg") << "frame";

        remove_leftovers();
        EXPECT_FALSE(fs::exists(running.temp_path()));
        EXPECT_FALSE(fs::exists(scratch.path()));
    }
    EXPECT_TRUE(fs::exists(dir / "done.mp4"));  // a finished output is no leftover
    for (const auto& e : fs::directory_iterator(tmp.path())) {
        // rfind with position 0 can match only at the start, so a result of 0 means the name
        // begins with the prefix.
        EXPECT_NE(e.path().filename().string().rfind("ovri_rife_", 0), 0u) << e.path();
    }
}
