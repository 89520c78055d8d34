// What the host tells the page about outputs: whether Start would replace a file, and
// the file a job has written.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/frame_route.h"
#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

using nlohmann::json;

// Checks both ends of an output's life as the page learns of it. Before a job, the api is asked
// with the page's options and must answer with a file name, whether that file is already there,
// and the frame route. After a job, PageEvents must push the written file's details through the
// sink as a script call, which is captured and parsed back.
class FinishedOutput : public ShellTest {};

TEST_F(FinishedOutput, StartsOutputIsNamedByTheFrameRateAndSaidToExistWhenItDoes) {
    // With no source chosen there is nothing to name, and the exact comparison also rules out a
    // route key.
    EXPECT_EQ(api->output_status({{"fps", "60"}}), json({{"name", ""}, {"exists", false}}));
    TempDir media;
    const auto clip = make_clip(media / "clip.mov");
    api->choose_source(clip.string());
    // The temporary stream closes at the end of this statement, so the file is on disk before any
    // status is asked for. Only the 120 fps name is taken.
    std::ofstream(media / "clip_ovri_120fps.mp4") << "earlier";
    // The clip is read (30 fps), so the route Start would take is known too.
    struct Case {
        json opts;
        const char* name;
        bool exists;
        const char* route;
    };
    // A missing fps and one that is not offered both fall back to 60, 120 counts the same as text
    // or number, and only smooth set to false turns motion into repeat.
    const Case cases[] = {
        {{{"fps", "60"}}, "clip_ovri_60fps.mp4", false, "motion"},
        {{{"fps", "60"}, {"smooth", false}}, "clip_ovri_60fps.mp4", false, "repeat"},
        {{{"fps", "120"}}, "clip_ovri_120fps.mp4", true, "motion"},
        {{{"fps", 120}}, "clip_ovri_120fps.mp4", true, "motion"},
        {{{"fps", "../../x"}}, "clip_ovri_60fps.mp4", false, "motion"},  // only offered values reach a name
        {json::object(), "clip_ovri_60fps.mp4", false, "motion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opts.dump());
        const json status = api->output_status(c.opts);
        EXPECT_EQ(status["name"], c.name);
        EXPECT_EQ(status["exists"], c.exists);
        EXPECT_EQ(status["route"], c.route);
        // Wrapping one side in std::string compares the text, not two pointers.
        EXPECT_EQ(status["routeLabel"], frame_route_label(c.route == std::string("motion") ? FrameRoute::motion
                                                                                           : FrameRoute::repeat,
                                                          "60"));
    }
}

TEST_F(FinishedOutput, ASavedOutputIsToldToThePageInOneSafeCall) {
    TempDir media;
    // Both kinds of quote and U+2028, a line separator that older JavaScript engines reject inside
    // a string literal, put the escaping to the test.
    const auto out = media / "it's \u2028 \"new\"_ovri_60fps.mp4";
    std::ofstream(out) << std::string(1234, 'x');
    PageEvents events;
    events.set_sink(page->sink());
    events.output_saved(
        {out.filename().string(), media.path().string(), 1234, "motion", "Motion-compensated in-between frames"});
    const auto calls = page->starting_with("ovriOutput(");
    // Stops the test here on a mismatch, since calls[0] below needs an element.
    ASSERT_EQ(calls.size(), 1u);
    // Pure ASCII means U+2028 has to travel as an escape; the parse below shows that the name
    // still comes back unchanged.
    EXPECT_TRUE(pure_ascii(calls[0]));
    EXPECT_EQ(call_arguments(calls[0], "ovriOutput"),
              json::array({{{"name", out.filename().string()},
                             {"folder", media.path().string()},
                             {"bytes", 1234},
                             {"route", "motion"},
                             {"routeLabel", "Motion-compensated in-between frames"}}}));
}

}  // namespace
}  // namespace ovri::test
