// The encoders a conversion tries and the end of every encode command.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/encoder_command.h"

using namespace ovri;

namespace {

// Arguments are joined without quoting, so the result cannot tell one argument containing a space
// from two separate ones.
std::string joined(std::vector<std::string> args) {
    std::string s;
    for (auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

bool has(const std::vector<std::string>& args, const std::string& a) {
    return std::find(args.begin(), args.end(), a) != args.end();
}

// Gives the argument following the first match of key. A key that is absent or stands last gives
// an empty string, so a comparison with a non-empty expected value fails without reading past the
// end.
std::string after(const std::vector<std::string>& args, const std::string& key) {
    auto it = std::find(args.begin(), args.end(), key);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

}  // namespace

TEST(EncoderAttempts, OnlyExactH265UsesHevcEncoders) {
    using V = std::vector<std::string>;
    // Order matters in this comparison: the software encoder libx265 stands between the two
    // hardware ones. The parentheses around V{...} keep the macro from splitting its arguments at
    // the commas inside the braces.
    EXPECT_EQ(encoder_fallbacks("h265", true), (V{"hevc_nvenc", "libx265", "hevc_mf"}));
    EXPECT_EQ(encoder_fallbacks("h265", false), (V{"libx265"}));
    // Every other codec text, including "hevc" and the empty one, gives libx264 alone, and the
    // hardware switch makes no difference to it.
    for (const std::string codec : {"h264", "H265", "hevc", ""}) {
        EXPECT_EQ(encoder_fallbacks(codec, true), (V{"libx264"})) << codec;
        EXPECT_EQ(encoder_fallbacks(codec, false), (V{"libx264"})) << codec;
    }
}

TEST(OutputTail, WorkedTails) {
    // x264 chooses its own threads; x265 gets one per core.
    const std::string threads = "0", x265_threads = std::to_string(thread_count());
    // This ending is shared by all four encoders. It starts with a space because it is appended
    // directly to the encoder's own part, and its final O is the output path passed in.
    const std::string common =
        " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -pix_fmt yuv420p"
        " -movflags +faststart -c:a aac -b:a 320k -ar 48000 -ac 2 -progress pipe:1 -nostats O";
    // In average mode the cap is 1.5 times the target and the buffer twice the target: 15 gives
    // 22.5 and 30. Of the encoders here, only hevc_mf gets the target without a cap or buffer.
    EXPECT_EQ(joined(encoder_output_args("libx264", "60", "O", RateControl::average(15))),
              "-c:v libx264 -preset medium -b:v 15.0M -maxrate 22.5M -bufsize 30.0M -profile:v high -level:v 4.2"
              " -x264-params keyint=600:min-keyint=60:bframes=3:ref=4:aq-mode=2 -threads " + threads + common);
    EXPECT_EQ(joined(encoder_output_args("hevc_nvenc", "120", "O", RateControl::average(20))),
              "-c:v hevc_nvenc -preset p4 -tune hq -profile:v main -level:v 5.1 -rc vbr -b:v 20.0M -maxrate 30.0M"
              " -bufsize 40.0M -g 1200 -bf 0 -tag:v hvc1" + common);
    EXPECT_EQ(joined(encoder_output_args("hevc_mf", "120", "O", RateControl::average(10))),
              "-c:v hevc_mf -rate_control u_vbr -b:v 10.0M -tag:v hvc1" + common);
    EXPECT_EQ(joined(encoder_output_args("libx265", "60", "O", RateControl::average(12.5))),
              "-c:v libx265 -preset medium -b:v 12.5M -maxrate 18.8M -bufsize 25.0M -profile:v main -level:v 4.1"
              " -x265-params keyint=600:min-keyint=60:bframes=4:ref=3:aq-mode=2:sao=1 -threads " + x265_threads +
                  " -tag:v hvc1" + common);
}

TEST(OutputTail, QualityModeAsksEachEncoderForItsOwnQualityNumber) {
    struct Case {
        std::string encoder;
        int quality;
        std::string rate_args;
    };
    // One quality scale maps to different numbers. For libx264 the value is 33 minus twice the
    // quality, so 5 gives 23; for libx265 and hevc_nvenc it starts from 35, so 5 gives 25. Lower
    // means better for these, while the hevc_mf number rises with quality, from 60 at 5 to 90 at
    // 10. A quality of -4 is treated as 0, hence 35.
    const Case cases[] = {
        {"libx264", 5, "-crf 23"},   {"libx264", 0, "-crf 33"},   {"libx264", 10, "-crf 13"},
        {"libx265", 5, "-crf 25"},   {"libx265", 10, "-crf 15"},  {"libx265", -4, "-crf 35"},
        {"hevc_nvenc", 5, "-rc vbr -cq 25 -b:v 0"},               {"hevc_nvenc", 0, "-rc vbr -cq 35 -b:v 0"},
        {"hevc_mf", 5, "-rate_control quality -quality 60"},     {"hevc_mf", 10, "-rate_control quality -quality 90"},
    };
    for (const auto& c : cases) {
        const std::string tail = joined(encoder_output_args(c.encoder, "60", "O", RateControl::constant(c.quality)));
        EXPECT_NE(tail.find(c.rate_args), std::string::npos) << c.encoder << " " << c.quality << ": " << tail;
        // A constant quality sets no average and no cap.
        EXPECT_EQ(tail.find("-maxrate"), std::string::npos) << tail;
        // The digit is part of the search because hevc_nvenc rightly carries "-b:v 0" in this
        // mode, so looking for "-b:v" alone would fail.
        EXPECT_EQ(tail.find("-b:v 1"), std::string::npos) << tail;
    }
}

TEST(OutputTail, FrameRateDecidesLevelAndKeyframes) {
    struct Case {
        std::string fps;
        std::string avc_level, hevc_level, keyint, min_keyint;
    };
    // Rates up to 60 take the lower level, and 61 already takes the higher one. The keyframe
    // limits are ten seconds and one second of frames, using the whole part of the rate: 59.94
    // becomes 59 first, which gives 590 and not 599.
    const Case cases[] = {
        {"60", "4.2", "4.1", "600", "60"},
        {"120", "5.2", "5.1", "1200", "120"},
        {"61", "5.2", "5.1", "610", "61"},
        {"59.94", "4.2", "4.1", "590", "59"},
    };
    for (const auto& c : cases) {
        auto avc = encoder_output_args("libx264", c.fps, "O", RateControl::average(15));
        auto x265 = encoder_output_args("libx265", c.fps, "O", RateControl::average(15));
        auto nvenc = encoder_output_args("hevc_nvenc", c.fps, "O", RateControl::average(15));
        EXPECT_EQ(after(avc, "-level:v"), c.avc_level) << c.fps;
        EXPECT_EQ(after(x265, "-level:v"), c.hevc_level) << c.fps;
        EXPECT_EQ(after(nvenc, "-level:v"), c.hevc_level) << c.fps;
        // Cuts the parameter text before ":bframes", so only the two keyframe limits are compared
        // and the remaining x264 settings can change freely.
        EXPECT_EQ(after(avc, "-x264-params").substr(0, after(avc, "-x264-params").find(":bframes")),
                  "keyint=" + c.keyint + ":min-keyint=" + c.min_keyint);
        EXPECT_EQ(after(nvenc, "-g"), c.keyint);
    }
}

TEST(OutputTail, RatesHaveOneDecimal) {
    // The cap and buffer are computed from the unrounded rate: 10.25 gives 15.375 and 20.5,
    // printed as 15.4 and 20.5. The target is an exact tie and goes to the even digit, 10.2.
    const std::tuple<double, std::string, std::string, std::string> cases[] = {
        {10, "10.0M", "15.0M", "20.0M"}, {20, "20.0M", "30.0M", "40.0M"}, {10.25, "10.2M", "15.4M", "20.5M"}};
    for (const auto& [rate, target, max, buf] : cases) {
        auto t = encoder_output_args("libx264", "60", "O", RateControl::average(rate));
        EXPECT_EQ(after(t, "-b:v"), target);
        EXPECT_EQ(after(t, "-maxrate"), max);
        EXPECT_EQ(after(t, "-bufsize"), buf);
    }
}

TEST(OutputTail, FamiliesCarryOnlyTheirOwnSettings) {
    auto mf = encoder_output_args("hevc_mf", "60", "/out/x.mp4", RateControl::average(15));
    // These flags belong to the other encoder families, and has() compares whole arguments, so
    // "-g" does not match a longer flag that begins the same way.
    for (const std::string key : {"-maxrate", "-bufsize", "-profile:v", "-level:v", "-g", "-threads"}) {
        EXPECT_FALSE(has(mf, key)) << key;
    }
    EXPECT_FALSE(has(encoder_output_args("libx264", "60", "O", RateControl::average(15)), "-tag:v"));
    for (const std::string enc : {"libx264", "libx265", "hevc_nvenc", "hevc_mf"}) {
        auto t = encoder_output_args(enc, "60", "/out/x.mp4", RateControl::average(15));
        EXPECT_EQ(after(t, "-progress"), "pipe:1") << enc;
        EXPECT_TRUE(has(t, "-nostats")) << enc;
        // ffmpeg applies output options to the file named after them, so the path must come last.
        EXPECT_EQ(t.back(), "/out/x.mp4") << enc;
    }
}

TEST(OutputTail, AFrameRateThatIsNoNumberFails) {
    // A bad rate throws here and gets no default, unlike in read_options, where an empty text
    // becomes "60".
    EXPECT_THROW(encoder_output_args("libx264", "sixty", "O", RateControl::average(15)), std::invalid_argument);
    EXPECT_THROW(encoder_output_args("libx264", "", "O", RateControl::average(15)), std::invalid_argument);
}
