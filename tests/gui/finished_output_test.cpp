// What the host tells the page about outputs: whether Start would replace a file, and
// the file a job has written.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

using nlohmann::json;

class FinishedOutput : public ShellTest {};

TEST_F(FinishedOutput, StartsOutputIsNamedByTheFrameRateAndSaidToExistWhenItDoes) {
    EXPECT_EQ(api->output_status({{"fps", "60"}}), json({{"name", ""}, {"exists", false}}));
    TempDir media;
    const auto clip = make_clip(media / "clip.mov");
    api->_choose_source(clip.string());
    std::ofstream(media / "clip_ovri_120fps.mp4") << "earlier";
    struct Case {
        json opts;
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {{{"fps", "60"}}, "clip_ovri_60fps.mp4", false},
        {{{"fps", "120"}}, "clip_ovri_120fps.mp4", true},
        {{{"fps", 120}}, "clip_ovri_120fps.mp4", true},
        {{{"fps", "../../x"}}, "clip_ovri_60fps.mp4", false},  // only offered values reach a name
        {json::object(), "clip_ovri_60fps.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opts.dump());
        EXPECT_EQ(api->output_status(c.opts), json({{"name", c.name}, {"exists", c.exists}}));
    }
}

TEST_F(FinishedOutput, ASavedOutputIsToldToThePageInOneSafeCall) {
    TempDir media;
    const auto out = media / "it's \u2028 \"new\"_ovri_60fps.mp4";
    std::ofstream(out) << std::string(1234, 'x');
    api->_page_events().output_saved({out.filename().string(), media.path().string(), 1234});
    const auto calls = page->starting_with("ovriOutput(");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(pure_ascii(calls[0]));
    EXPECT_EQ(call_arguments(calls[0], "ovriOutput"),
              json::array({{{"name", out.filename().string()}, {"folder", media.path().string()}, {"bytes", 1234}}}));
}

}  // namespace
}  // namespace ovri::test
