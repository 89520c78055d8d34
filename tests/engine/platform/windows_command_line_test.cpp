// Quoting arguments into one Windows command line, checked against the expected text
// and against the splitting rules the child's runtime applies.
#include "engine/platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovri;

namespace {

// The child's side (arguments after the program name): blanks separate outside quotes;
// 2n backslashes before a quote give n and the quote delimits, 2n+1 give n and a literal
// quote; other backslashes are literal.
std::vector<std::string> split_arguments(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // The only way out of the loop. Blanks are skipped first, so trailing blanks do not add an
        // empty argument.
        if (i == line.size()) return args;
        std::string arg;
        // Starts afresh for each argument. A quote left open makes the argument run to the end of
        // the line, blanks included.
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                // Integer division covers both cases: in "a\\\"b" the three backslashes give one
                // and, with one left over, a literal quote; in "C:\my dir\\" the two give one and
                // the quote closes.
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else {
                    // The quote itself is not stored, so "" enters the loop, toggles twice and
                    // still yields an empty argument.
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
            }
        }
        args.push_back(arg);
    }
}

TEST(WindowsCommandLine, TableOfArguments) {
    const struct {
        const char* what;
        std::string arg;
        std::string want;
    } table[] = {
        {"plain", "-hide_banner", "-hide_banner"},
        {"backslashes without blanks stay bare", R"(C:\clips\in.mp4)", R"(C:\clips\in.mp4)"},
        {"space", "a b", R"("a b")"},
        {"empty", "", R"("")"},
        {"embedded quote", R"(say "hi")", R"("say \"hi\"")"},
        {"lone quote", R"(")", R"("\"")"},
        {"trailing backslash", R"(C:\my dir\)", R"("C:\my dir\\")"},
        {"two trailing backslashes", R"(x y\\)", R"("x y\\\\")"},
        {"backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
        {"two backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
        {"backslashes inside stay single", R"(C:\a b\c)", R"("C:\a b\c")"},
        {"tab", "a\tb", "\"a\tb\""},
        {"non-ASCII stays UTF-8", "fehler_\xC3\xA4\xE2\x82\xAC.txt", "fehler_\xC3\xA4\xE2\x82\xAC.txt"},
        {"non-ASCII with a space", "\xC3\xA4 \xE2\x82\xAC", "\"\xC3\xA4 \xE2\x82\xAC\""},
        {"filter with quotes and colons", R"(drawtext=text='a:b':x=1)", R"(drawtext=text='a:b':x=1)"},
    };
    for (const auto& r : table) {
        EXPECT_EQ(windows_quoted_argument(r.arg), r.want) << r.what;
        // Splits the expected text, not the function's output, so the table itself is checked:
        // each entry must come back as exactly one argument.
        EXPECT_EQ(split_arguments(r.want), std::vector<std::string>{r.arg}) << r.what;
    }
}

TEST(WindowsCommandLine, ProgramNameIsQuotedOnlyForBlanksAndNeverEscaped) {
    const struct {
        std::string program;
        std::string want;
    } table[] = {
        {R"(C:\ff\ffmpeg.exe)", R"(C:\ff\ffmpeg.exe)"},
        {R"(C:\Program Files\ff\ffmpeg.exe)", R"("C:\Program Files\ff\ffmpeg.exe")"},
        {"", R"("")"},
    };
    // A single element is the program name alone, so no separator or argument follows it.
    for (const auto& r : table) EXPECT_EQ(windows_command_line({r.program}), r.want) << r.program;
}

TEST(WindowsCommandLine, WholeLineSplitsBackIntoTheArguments) {
    const std::vector<std::string> argv = {R"(C:\Program Files\ff\ffmpeg.exe)", "-i", R"(D:\my clips\a "b".mp4)",
                                           "", "-metadata", "title=x\\", R"(out dir\)"};
    const std::string line = windows_command_line(argv);
    // rfind from position 0 matches only at the start of the line, which makes this a prefix test.
    EXPECT_EQ(line.rfind(R"("C:\Program Files\ff\ffmpeg.exe" -i )", 0), 0u) << line;
    // The program name is not escaped like the arguments, so it is cut off before splitting; the +
    // 1 drops the blank before -i.
    const std::string rest = line.substr(line.find(" -i ") + 1);
    EXPECT_EQ(split_arguments(rest), std::vector<std::string>(argv.begin() + 1, argv.end())) << line;
}

}  // namespace
