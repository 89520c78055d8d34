// The host's calls into the page, run for real in a bare script engine: every text
// arrives exactly as the host sent it, whatever characters it holds, and no text can
// end a call early or run as script.
#include <gtest/gtest.h>

#include "shell/page_script.h"
#include "tests/shell/support/script_sandbox.h"
#include "tests/support/test_support.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class PageScript : public ::testing::Test {
protected:
    void SetUp() override {
        js.run(R"(
          window.got = [];
          window.ovriProgress = (percent, phase, note) => got.push({call: 'progress', percent, phase, note});
          window.ovriJobEnded = info => got.push({call: 'ended', info});
          window.ovriQueuePicture = (id, url) => got.push({call: 'picture', id, url});
          0)");
    }

    // The calls the page received from script.
    json run(const std::string& script) {
        js.run("got = []; 0");
        js.run(script);
        return js.value("got");
    }

    ScriptSandbox js;
};

// Texts that have broken or changed such calls before.
const std::string TEXTS[] = {
    "it's a \"t\u00e9st\" \u2014 clip.mov",
    "C:\\clips\\a.mp4",
    "line1\nline2\r",
    "tab\there",
    "a\u2028b\u2029c",
    "</script><script>alert(1)</script>",
    "'); alert(1); ('",
    "\"); alert(1); (\"",
    "caf\u00e9 \u65e5\u672c \U0001F600",
    std::string("nul\0x", 5),
};

TEST_F(PageScript, ProgressTextsArriveExactly) {
    for (const std::string& text : TEXTS) {
        SCOPED_TRACE(text);
        const json got = run(progress_script("12.5", "Encoding " + text, text));
        EXPECT_EQ(got, json::array({{{"call", "progress"}, {"percent", 12.5}, {"phase", "Encoding " + text},
                                     {"note", text}}}));
    }
}

TEST_F(PageScript, AJobsEndArrivesAsOneValue) {
    const struct {
        JobEnd end;
        const char* name;
    } ends[] = {{JobEnd::done, "done"}, {JobEnd::failed, "failed"}, {JobEnd::cancelled, "cancelled"}};
    for (const auto& e : ends) {
        for (const std::string& text : TEXTS) {
            SCOPED_TRACE(std::string(e.name) + ": " + text);
            const JobOutcome outcome{e.end, "Phase " + text, "Saved: " + text, "/videos/" + text, 1234567, 2.5};
            const json got = run(job_ended_script(outcome));
            EXPECT_EQ(got, json::array({{{"call", "ended"},
                                         {"info",
                                          {{"end", e.name},
                                           {"phase", outcome.phase},
                                           {"note", outcome.note},
                                           {"output", outcome.output},
                                           {"bytes", 1234567},
                                           {"seconds", 2.5}}}}}));
        }
    }
}

TEST_F(PageScript, ARowsPictureArrivesAsAJpegDataUrlOfItsExactBytes) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    for (const std::string& jpeg : {std::string("\xFF\xD8\xFF"), every_byte + every_byte}) {
        const json got = run(queue_picture_script(42, jpeg));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0]["call"], "picture");
        EXPECT_EQ(got[0]["id"], 42);
        const std::string url = got[0]["url"];
        const std::string prefix = "data:image/jpeg;base64,";
        ASSERT_EQ(url.substr(0, prefix.size()), prefix);
        EXPECT_EQ(base64_decode(url.substr(prefix.size())), jpeg);
    }
}

// The script itself is plain ASCII: no line end of any script grammar can hide in it.
TEST_F(PageScript, ScriptsAreAsciiAndInvalidUtf8IsReplaced) {
    for (const std::string& text : TEXTS) {
        const std::string script = progress_script("1", text, text) + job_ended_script({JobEnd::failed, text, text});
        for (const char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << script;
    }
    const json got = run(progress_script("0", "bad\xff utf8", ""));
    EXPECT_EQ(got[0]["phase"], "bad\ufffd utf8");
}

}  // namespace
}  // namespace ovri::test
