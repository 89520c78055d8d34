// Which ends of a run the desktop hears of: while the window is not in front, how its one
// video ended or how many of its videos did what; never a cancel, never while the user
// looks at the window.
#include <gtest/gtest.h>

#include "app_web/away_notice.h"
#include "tests/gui/support/shell_fixture.h"

namespace ovri::test {
namespace {

class RecordingInstance final : public SingleInstance {
public:
    bool handed_over() const override { return false; }
    void on_handover(HandoverHandler) override {}
    void notify(const std::string& title, const std::string& body) override { sent.emplace_back(title, body); }
    std::vector<std::pair<std::string, std::string>> sent;
};

class AwayNotice : public ShellTest {};

TEST_F(AwayNotice, OnlyRunsTheUserDidNotSeeOrCauseAreNotified) {
    using Sent = std::pair<std::string, std::string>;
    // A tally of one video takes its body from the outcome's detail; a larger one is worded from
    // the counts. With 4 converted and 1 failed the title is "Conversions ended", with 3 converted
    // and none failed "Conversions done", and zero counts stay out of the body.
    struct Case {
        const char* what;
        bool active;
        JobOutcome last;
        QueueTally tally;
        std::optional<Sent> sent;
    };
    const JobOutcome done{JobEnd::done, "Done \u2713", "Saved: a_ovri_60fps.mp4"};
    const JobOutcome full{JobEnd::failed, "Encode failed", "Not enough disk space in /x"};
    const JobOutcome stopped{JobEnd::cancelled, "Cancelled", "Conversion stopped"};
    const Case cases[] = {
        {"one done", false, done, {.converted = 1}, Sent{"Conversion done", "Saved: a_ovri_60fps.mp4"}},
        {"one failed", false, full, {.failed = 1}, Sent{"Conversion failed", "Not enough disk space in /x"}},
        {"one cancelled", false, stopped, {.cancelled = 1}, std::nullopt},
        {"several", false, done, {.converted = 4, .failed = 1}, Sent{"Conversions ended", "4 converted, 1 failed"}},
        {"several done", false, done, {.converted = 3, .waiting = 2},
         Sent{"Conversions done", "3 converted, 2 still wait"}},
        {"one done, in front", true, done, {.converted = 1}, std::nullopt},
        {"several, in front", true, full, {.converted = 2, .failed = 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingInstance instance;
        window.set_active(c.active);
        PageEvents events;
        events.set_run_end_listener(away_notifier(window, instance));
        // The outcome goes in before the tally: a notice for one video needs the text of the first
        // and the count of the second.
        events.job_ended(c.last);
        events.queue_ended(c.tally);
        if (c.sent) {
            ASSERT_EQ(instance.sent.size(), 1u);
            EXPECT_EQ(instance.sent[0], *c.sent);
        } else {
            EXPECT_TRUE(instance.sent.empty());
        }
    }
}

TEST_F(AwayNotice, TheWindowManagersCloseWaitsForTheUserOnlyWhileAJobRuns) {
    TempDir media;
    const auto clip = make_clip(media / "long.mp4", {.seconds = 20.0, .width = 1280, .height = 720});
    window.on_close_request([this] { return api->may_close(); });
    EXPECT_TRUE(window.request_close());
    EXPECT_TRUE(page->starting_with("ovriCloseAsked(").empty());

    api->choose_source(clip.string());
    ASSERT_EQ(api->start_encode(nlohmann::json::object()), nlohmann::json({{"ok", true}}));
    EXPECT_FALSE(window.request_close());  // the page asks the user
    EXPECT_EQ(page->starting_with("ovriCloseAsked("), std::vector<std::string>{"ovriCloseAsked()"});
    EXPECT_EQ(window.record().destroys, 0);

    api->cancel();
    // The cancelled job ends in its own time, so both end calls are awaited; a close request
    // before them could still find it running.
    ASSERT_TRUE(wait_for_call("ovriJobEnded({\"bytes\":0,\"end\":\"cancelled\""));
    ASSERT_TRUE(wait_for_call("ovriQueueEnded("));
    EXPECT_TRUE(window.request_close());
    // Still one call: the request granted after the cancel did not ask the page again.
    EXPECT_EQ(page->starting_with("ovriCloseAsked(").size(), 1u);
}

}  // namespace
}  // namespace ovri::test
