// Which job ends the desktop hears of: done or failed while the window is not in
// front; never a cancel, never while the user looks at the window.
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

TEST_F(AwayNotice, OnlyEndsTheUserDidNotSeeOrCauseAreNotified) {
    struct Case {
        bool active;
        JobEnd end;
        int percent;
        const char* phase;
        const char* note;
        std::optional<std::pair<std::string, std::string>> sent;
    };
    const Case cases[] = {
        {false, JobEnd::done, 100, "Done \u2713", "Saved: a_ovri_60fps.mp4", std::pair{"Conversion done", "Saved: a_ovri_60fps.mp4"}},
        {false, JobEnd::failed, 0, "Encode failed", "Not enough disk space in /x", std::pair{"Conversion failed", "Not enough disk space in /x"}},
        {false, JobEnd::cancelled, 0, "Cancelled", "Conversion stopped", std::nullopt},
        {true, JobEnd::done, 100, "Done \u2713", "Saved: a_ovri_60fps.mp4", std::nullopt},
        {true, JobEnd::failed, 0, "Encode failed", "Please try again", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + (c.active ? " (in front)" : " (away)"));
        RecordingInstance instance;
        window.set_active(c.active);
        notify_when_away(*api, window, instance);
        api->_page_events().job_ended({c.end, c.phase, c.note});
        if (c.sent) {
            ASSERT_EQ(instance.sent.size(), 1u);
            EXPECT_EQ(instance.sent[0], *c.sent);
        } else {
            EXPECT_TRUE(instance.sent.empty());
        }
        api->set_job_end_listener(nullptr);
    }
}

TEST_F(AwayNotice, TheWindowManagersCloseWaitsForTheUserOnlyWhileAJobRuns) {
    TempDir media;
    const auto clip = make_clip(media / "long.mp4", {.seconds = 20.0, .width = 1280, .height = 720});
    window.on_close_request([this] { return api->_may_close(); });
    EXPECT_TRUE(window.request_close());
    EXPECT_TRUE(page->starting_with("ovriCloseAsked(").empty());

    api->_choose_source(clip.string());
    ASSERT_EQ(api->start_encode(nlohmann::json::object()), nlohmann::json({{"ok", true}}));
    EXPECT_FALSE(window.request_close());  // the page asks the user
    EXPECT_EQ(page->starting_with("ovriCloseAsked("), std::vector<std::string>{"ovriCloseAsked()"});
    EXPECT_EQ(window.record().destroys, 0);

    api->cancel();
    ASSERT_TRUE(wait_for_call("ovriJobEnded({\"bytes\":0,\"end\":\"cancelled\""));
    EXPECT_TRUE(window.request_close());
    EXPECT_EQ(page->starting_with("ovriCloseAsked(").size(), 1u);
}

}  // namespace
}  // namespace ovri::test
