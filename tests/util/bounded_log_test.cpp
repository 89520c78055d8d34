// A log that keeps only its newest records.
#include "util/bounded_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "util/text_utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

std::string record(const std::string& body) { return body + RECORD_END; }

TEST(BoundedLog, TableOfAppends) {
    const std::string a = record("CMD: a\nfirst"), b = record("CMD: b\nsecond"), c = record("CMD: c\nthird");
    const std::string big = record("CMD: big\nline 1\nline 2\nline 3\nline 4");
    const struct {
        const char* what;
        std::vector<std::string> records;
        std::uintmax_t limit;
        std::string want;
    } table[] = {
        {"all fit", {a, b, c}, 1000, a + b + c},
        {"exactly at the limit", {a, b, c}, (a + b + c).size(), a + b + c},
        {"one byte over: the oldest goes", {a, b, c}, (a + b + c).size() - 1, b + c},
        {"room for the last two", {a, b, c}, (b + c).size(), b + c},
        {"one byte short of the last two", {a, b, c}, (b + c).size() - 1, c},
        {"room for the newest only", {a, b, c}, c.size(), c},
        // The newest record alone is too large: its last lines that fit, from a line start.
        {"newest too large", {a, big}, 24, "line 3\nline 4\n---\n"},
        {"newest too large, after a fitting one", {a, b, big}, 30, "line 2\nline 3\nline 4\n---\n"},
    };
    for (const auto& r : table) {
        test::TempDir dir;
        const fs::path log = dir / "ovri_encode_error.log";
        // The limit is applied at every append, not once at the end: with limit 34, a + b (35
        // bytes) is already cut to b before c arrives.
        for (const auto& rec : r.records) EXPECT_TRUE(append_bounded_record(log, rec, r.limit)) << r.what;
        EXPECT_EQ(test::read_text(log), r.want) << r.what;
        EXPECT_FALSE(fs::exists(log.string() + ".new")) << r.what;
    }
}

// The last 50 bytes hold no line start except the one before "---", and cutting there would drop
// more than half of them. The cut therefore falls inside the line and skips at most two
// continuation bytes, hence 48 to 50 bytes kept.
TEST(BoundedLog, OneHugeLineKeepsItsEndFromAWholeCharacter) {
    test::TempDir dir;
    const fs::path log = dir / "log";
    std::string line;
    for (int i = 0; i < 100; ++i) line += "\xe6\x96\x87";  // 文, three bytes each
    ASSERT_TRUE(append_bounded_record(log, record(line), 50));
    const std::string kept = test::read_text(log);
    EXPECT_LE(kept.size(), 50u);
    EXPECT_GE(kept.size(), 48u);
    EXPECT_TRUE(utf8_is_valid(kept));
    EXPECT_EQ(kept.substr(kept.size() - 5), RECORD_END);
}

TEST(BoundedLog, StaysNearTheDefaultMegabyteOverManyAppends) {
    test::TempDir dir;
    const fs::path log = dir / "log";
    // Each record is 1024 to 1027 bytes, so 1500 of them pass 1 MiB and force many cuts. Cutting
    // at whole records wastes less than one record, which the 1100 bytes of slack below allow for.
    const std::string body = "CMD: ffmpeg -i x\n" + std::string(1000, 'e');
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(append_bounded_record(log, record(body + " " + std::to_string(i))));
    }
    const std::string kept = test::read_text(log);
    EXPECT_LE(kept.size(), 1u << 20);
    EXPECT_GT(kept.size(), (1u << 20) - 1100);
    EXPECT_EQ(kept.rfind("CMD: ", 0), 0u) << "begins with a whole record";
    EXPECT_EQ(kept.substr(kept.size() - 10), " 1499" + std::string(RECORD_END));
}

TEST(BoundedLog, AnOldLogOfAnySizeIsCutWithoutReadingItWhole) {
    test::TempDir dir;
    const fs::path log = dir / "log";
    {
        // Written record by record, and closed by the end of the block, so that the 40 MB never
        // sit in this process's memory and are on file before the append.
        std::ofstream old(log, std::ios::binary);
        const std::string rec = record("CMD: old\n" + std::string(4000, 'o'));
        for (int i = 0; i < 10000; ++i) old << rec;  // about 40 MB
    }
    const long before = test::peak_memory_kib();
    ASSERT_TRUE(append_bounded_record(log, record("CMD: new\nlatest"), 1 << 20));
    // Taken before the log is read back, so that the test's own copy does not count as growth.
    const long after = test::peak_memory_kib();

    const std::string kept = test::read_text(log);
    EXPECT_LE(kept.size(), 1u << 20);
    EXPECT_EQ(kept.rfind("CMD: old\n", 0), 0u);
    EXPECT_EQ(kept.substr(kept.size() - 20), "CMD: new\nlatest" + std::string(RECORD_END));
    EXPECT_LT(after - before, 16 * 1024) << "KiB of peak growth";
}

// Both cases fail at the first open: appending does not create a missing parent folder, and a
// folder cannot be opened as a file.
TEST(BoundedLog, AnUnwritableLogIsReportedNotThrown) {
    test::TempDir dir;
    EXPECT_FALSE(append_bounded_record(dir / "missing" / "log", record("x")));
    fs::create_directory(dir / "a-folder");
    EXPECT_FALSE(append_bounded_record(dir / "a-folder", record("x")));
}

}  // namespace
