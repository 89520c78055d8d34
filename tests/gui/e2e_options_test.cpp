// The real program's output settings say what they do and what they cost: the frame
// rates by what happens to the frames, the hardware encoder only when one works here,
// and, at an average bitrate, the most the output can take.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/frame_route.h"
#include "tests/gui/support/app_session.h"
#include "tests/gui/support/fake_desktop.h"
#include "tests/support/small_disk.h"

namespace ovri::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class E2eOptions : public ::testing::Test {
protected:
    std::string label_note(const std::string& input_id) {
        auto v = app.eval("document.querySelector('label[for=\"" + input_id + "\"] small').textContent");
        return v.is_string() ? v.get<std::string>() : "";
    }
    void set_bitrate(int mbit_s) {
        app.eval("(() => { const b = document.getElementById('bitrate'); b.value = '" + std::to_string(mbit_s) +
                 "'; b.dispatchEvent(new Event('input')); return 0; })()");
    }

    ScopedTmpdir tmp;
    TempDir media;
    AppSession app{tmp.path() / "stderr.txt"};
};

// This machine has no working hardware encoder (no NVIDIA GPU; Linux builds have no
// Media Foundation): the switch stays off, even for H.265, and says why.
TEST_F(E2eOptions, FrameRatesSayWhatHappensAndTheHardwareSwitchNeedsAWorkingEncoder) {
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.readyState === 'complete' && window.Api"));
        EXPECT_EQ(label_note("fps-60"), "Smooth everywhere");
        EXPECT_EQ(label_note("fps-120"), "For 120 Hz screens");

        ASSERT_TRUE(app.wait_page("document.getElementById('gpu-hint').textContent !== 'Checking the hardware encoder…'"));
        app.click("codec-h265");
        EXPECT_EQ(app.text_of("gpu-hint"), "No hardware encoder works here");
        EXPECT_EQ(app.eval("[document.getElementById('gpu').disabled, document.getElementById('gpu').checked]"),
                  json({true, false}));
        EXPECT_EQ(app.api().hardware_encoders(),
                  json({{"available", json::array()}, {"reason", "No hardware encoder works here"}}));
    });
}

// The size is told before Start from the host's trial encode, for the options as they
// are; in bitrate mode it is at most the bitrate's limit. Once a job ran, the real size
// is what the page shows.
TEST_F(E2eOptions, TheSizeIsToldFromATrialEncodeAndTheBitrateCapsIt) {
    const auto clip = make_clip(media / "twenty.mp4", {.seconds = 20.0, .width = 160, .height = 120, .rate = "10"});
    // The figure shown, in MB, once the trial has answered; nullopt when none came.
    auto shown_mb = [&](const std::string& prefix) -> std::optional<double> {
        if (!app.wait_page("document.getElementById('size-estimate').textContent.startsWith('" + prefix + "')"))
            return std::nullopt;
        const std::string text = app.text_of("size-estimate");
        const double value = std::stod(text.substr(prefix.size()));
        return text.ends_with(" GB") ? value * 1000 : value;
    };
    auto set_quality = [&](int q) {
        app.eval("(e => { e.value = '" + std::to_string(q) + "'; e.dispatchEvent(new Event('input')); })"
                 "(document.getElementById('quality')), 0");
    };
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        EXPECT_EQ(app.text_of("size-estimate"), "") << "no file, no estimate";
        app.drop_at(app.centre_of("#preview"), {clip});
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
        EXPECT_EQ(app.text_of("rate-value"), "Balanced");
        EXPECT_EQ(app.eval("document.getElementById('bitrate-wrap').hidden"), json(true));

        // A better picture takes more bytes.
        set_quality(0);
        const auto smallest = shown_mb("about ");
        set_quality(10);
        ASSERT_TRUE(app.wait_page("!document.getElementById('size-estimate').textContent.startsWith('about ')"));
        const auto best = shown_mb("about ");
        ASSERT_TRUE(smallest && best) << app.text_of("size-estimate");
        EXPECT_LT(*smallest, *best);

        app.click("rate-bitrate");
        EXPECT_EQ(app.eval("[document.getElementById('bitrate-wrap').hidden, "
                           "document.getElementById('quality-wrap').hidden]"),
                  json({false, true}));
        // The limit is (bitrate + 0.32 Mbit/s audio) x 20 s / 8 bits; a picture this
        // easy takes far less, which the trial then says.
        const struct {
            int mbit_s;
            double cap_mb;
        } cases[] = {{15, 38}, {40, 101}, {2, 5.8}};
        for (const auto& c : cases) {
            set_bitrate(c.mbit_s);
            EXPECT_EQ(app.text_of("rate-value"), std::to_string(c.mbit_s) + " Mbit/s");
            const std::string now = app.text_of("size-estimate");
            EXPECT_TRUE(now.starts_with("about ") || now.starts_with("at most ")) << now;
            const auto about = shown_mb("about ");
            ASSERT_TRUE(about) << app.text_of("size-estimate");
            EXPECT_LT(*about, c.cap_mb) << c.mbit_s;
        }
        EXPECT_TRUE(app.snapshot("e2e_options.png"));
    });
}

// A folder too small for the output is told before Start. In quality mode the trial's
// forecast only warns; at a bitrate, whose limit the job checks as it starts, Start is off.
TEST_F(E2eOptions, AFolderTooSmallForTheOutputIsToldBeforeStart) {
    SmallDisk disk("2m");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto clip = make_clip(disk / "clip.mp4", {.seconds = 2.0});
    // A few kilobytes are left: far less than two seconds of video and sound.
    const auto room = fs::space(disk.path()).available;
    std::ofstream(disk / "filler") << std::string(room - 8 * 1024, 'x');
    const std::string folder = disk.path().string();
    const auto note = [&] { return app.eval("document.getElementById('replace-note').hidden ? '' : "
                                            "document.getElementById('replace-text').textContent"); };
    const auto start_off = [&] { return app.eval("document.getElementById('start').disabled"); };
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        app.drop_at(app.centre_of("#preview"), {clip});
        ASSERT_TRUE(app.wait_page("document.getElementById('replace-text').textContent.startsWith('May not fit')"))
            << note();
        EXPECT_TRUE(note().get<std::string>().starts_with("May not fit in " + folder + ": about ")) << note();
        EXPECT_EQ(start_off(), json(false));

        app.click("rate-bitrate");
        ASSERT_TRUE(app.wait_page("document.getElementById('replace-text').textContent.startsWith('Not enough')"))
            << note();
        EXPECT_TRUE(note().get<std::string>().starts_with("Not enough disk space in " + folder + ": about ")) << note();
        EXPECT_EQ(start_off(), json(true));

        app.click("rate-quality");
        ASSERT_TRUE(app.wait_page("document.getElementById('replace-text').textContent.startsWith('May not fit')"))
            << note();
        EXPECT_EQ(start_off(), json(false));
    });
}

// Without the AI tool, "Check again" says what the tool is, that it needs a Vulkan
// graphics card, and the user's own folder for it; a tool put there is found at once.
TEST_F(E2eOptions, CheckAgainTellsWhatTheAiToolIsAndWhereItGoesAndFindsItThere) {
    ScopedEnv data_home("XDG_DATA_HOME", (media / "data").string());
    const fs::path folder = media / "data" / "ovripro-converter" / "rife";
    app.run([&] {
        ASSERT_TRUE(app.wait_page("document.getElementById('rife-status').textContent === 'AI tool not found'"));
        app.click("rife-recheck");
        ASSERT_TRUE(app.wait_page("document.getElementById('toast-text').textContent.startsWith('Still no AI tool')"));
        const std::string advice = app.text_of("toast-text");
        for (const std::string& part : std::vector<std::string>{"rife-ncnn-vulkan", "Vulkan", "rife-v4.6", folder.string(), "PATH"})
            EXPECT_NE(advice.find(part), std::string::npos) << part << " in " << advice;

        fs::create_directories(folder / "rife-v4.6");
        install_standin("rife-ncnn-vulkan", folder, "");
        app.click("rife-recheck");
        EXPECT_TRUE(app.wait_page("document.getElementById('rife-status').textContent === 'AI tool found'"));
    });
}

// Before Start the page says how the frames will be made, as the host decides it for the
// chosen file: a 24 fps clip gets in-between frames at 60 fps unless Smooth motion is
// off, and always at 120 fps (no AI tool here).
TEST_F(E2eOptions, TheRouteIsToldBeforeStartAndFollowsTheSwitches) {
    const auto clip = make_clip(media / "slow.mp4", {.seconds = 1.0, .width = 160, .height = 120, .rate = "24"});
    const std::string motion = "Frames: " + frame_route_label(FrameRoute::motion, "60");
    const std::string repeat = "Frames: " + frame_route_label(FrameRoute::repeat, "60");
    app.run([&] {
        ASSERT_TRUE(app.ready_for_drops());
        EXPECT_EQ(app.text_of("route-note"), "") << "no file, no route";
        app.drop_at(app.centre_of("#preview"), {clip});
        ASSERT_TRUE(app.wait_page("!document.getElementById('start').disabled"));
        ASSERT_TRUE(app.wait_page("document.getElementById('route-note').textContent !== ''"));
        EXPECT_EQ(app.text_of("route-note"), motion);
        EXPECT_EQ(app.text_of("smooth-hint"), "New frames made along the motion");

        app.click("smooth");
        ASSERT_TRUE(app.wait_page("document.getElementById('route-note').textContent === " + json(repeat).dump()));
        EXPECT_EQ(app.text_of("smooth-hint"), "Off: frames are shown twice, as often as needed");

        app.click("fps-120");
        ASSERT_TRUE(app.wait_page("document.getElementById('route-note').textContent === " + json(motion).dump()));
        EXPECT_EQ(app.text_of("smooth-hint"), "Always on at 120 fps");
        EXPECT_EQ(app.eval("document.getElementById('smooth').disabled"), json(true));
    });
}

}  // namespace
}  // namespace ovri::test
