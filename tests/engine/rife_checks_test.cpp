// The AI route's checks of its extraction stage: what a source promises, whether the
// extraction fell short, and the scratch space from a frame count.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/platform/process.h"
#include "engine/rife_path.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// A positive counted number is taken as it is; otherwise duration times rate is rounded to the
// nearest frame, so 2.0 * 29.97 = 59.94 promises 60. A count of -5 is treated as not counted. Zero
// means no promise, which is also the answer when the product overflows, as 1e300 * 1e300 does.
TEST(RifeExtractionCheck, PromisedFrames) {
    const struct {
        double dur, fps;
        long long nb_frames, want;
    } table[] = {
        {2.0, 30.0, 0, 60},        {2.0, 30.0, 58, 58},  // a counted number wins
        {2.0, 29.97, 0, 60},       {10.0, 30000.0 / 1001, 0, 300},  // 299.7
        {0.0, 30.0, 0, 0},         {-1.0, 30.0, 0, 0},   {kNan, 30.0, 0, 0}, {kInf, 30.0, 0, 0},
        {2.0, 0.0, 0, 0},          {2.0, kNan, 0, 0},    {2.0, -30.0, 0, 0},
        {0.0, 0.0, 120, 120},      {2.0, 30.0, -5, 60},  {1e300, 1e300, 0, 0},
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::promised_frames(r.dur, r.fps, r.nb_frames), r.want) << r.dur << " x " << r.fps << " / " << r.nb_frames;
    }
}

// The rows fix an order of precedence: no frames at all comes first, whatever the exit code, then
// too few frames, then a non-zero exit code. That is why code 137 with 10 of 60 frames reports the
// early stop and not the code. The limit is 90 %: 54 of 60 passes, 53 does not.
TEST(RifeExtractionCheck, Shortfall) {
    const struct {
        int code;
        long long written, promised;
        // Empty means the extraction is good enough to go on with.
        std::optional<std::string> note;
    } table[] = {
        {0, 60, 60, std::nullopt},
        {0, 54, 60, std::nullopt},  // 90 %: a damaged frame or two
        {0, 53, 60, "Frame extraction stopped early (53 of 60 frames)"},
        {0, 10, 60, "Frame extraction stopped early (10 of 60 frames)"},
        {0, 90, 60, std::nullopt},  // more than promised is no shortfall
        {0, 10, 0, std::nullopt},   // nothing promised (a raw stream): the count is all there is
        {1, 60, 60, "Frame extraction failed (exit code 1)"},
        {255, 60, 0, "Frame extraction failed (exit code 255)"},
        {137, 10, 60, "Frame extraction stopped early (10 of 60 frames)"},
        {0, 0, 60, "No frames extracted"},
        {0, 0, 0, "No frames extracted"},
        {1, 0, 0, "No frames extracted"},
        {0, -1, 60, "No frames extracted"},
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::extraction_shortfall(r.code, r.written, r.promised), r.note)
            << r.code << " " << r.written << "/" << r.promised;
    }
}

// Each interpolated picture is estimated at 2 bytes per pixel, and the number of pictures is
// frames * 120 / rate. At 240 fps, 10 frames would come to 5, so the extracted count acts as the
// lower limit. A size or count that is not positive gives no estimate.
TEST(RifeExtractionCheck, ScratchSpaceFromAFrameCount) {
    const struct {
        int w, h;
        long long frames;
        double fps;
        std::optional<std::uint64_t> want;
    } table[] = {
        {640, 480, 60, 30.0, 240ULL * 640 * 480 * 2},   // 60 frames at 30 -> 240 at 120
        {640, 480, 60, 0.0, 240ULL * 640 * 480 * 2},    // an unknown rate counts as 30
        {1920, 1080, 120, 60.0, 240ULL * 1920 * 1080 * 2},
        {1920, 1080, 10, 240.0, 10ULL * 1920 * 1080 * 2},  // never fewer than extracted
        {0, 480, 60, 30.0, std::nullopt},
        {640, -1, 60, 30.0, std::nullopt},
        {640, 480, 0, 30.0, std::nullopt},
    };
    for (const auto& r : table) {
        EXPECT_EQ(rife::interpolated_bytes_needed(r.w, r.h, r.frames, r.fps), r.want) << r.w << "x" << r.h << " " << r.frames;
    }
    // It agrees with the estimate from a duration for the interpolated part.
    const auto from_duration = rife::scratch_bytes_needed(640, 480, 2.0, 30.0);
    // 60 frames are the same 2.0 seconds at 30 fps, so both estimates contain the same 240
    // interpolated pictures and differ only by the extracted ones.
    const auto from_frames = rife::interpolated_bytes_needed(640, 480, 60, 30.0);
    ASSERT_TRUE(from_duration && from_frames);
    EXPECT_EQ(*from_duration - *from_frames, 60ULL * 640 * 480 / 2);  // the extracted JPEGs
}

// Real extractions as the route runs them, one cut off after 10 frames.
class RifeExtraction : public ::testing::Test {
protected:
    test::TempDir dir;

    // The exit code and the number of files found, the two measured inputs of
    // extraction_shortfall.
    struct Result {
        int code;
        long long written;
    };
    // Runs ffmpeg to its end and counts the files it left. Each call gets a numbered folder of its
    // own, so pictures of an earlier run in the same test are never counted again.
    Result extract(const fs::path& src, std::vector<std::string> extra = {}) {
        const fs::path frames = dir / ("frames" + std::to_string(++runs_));
        fs::create_directory(frames);
        std::vector<std::string> argv{test::real_ffmpeg(), "-y", "-err_detect", "ignore_err", "-i", src.string(),
                                      "-vsync", "0", "-q:v", "2"};
        // ffmpeg applies options to the next file named, so the extra ones must come after the
        // input and before the output pattern.
        argv.insert(argv.end(), extra.begin(), extra.end());
        // pattern_dir doubles any percent sign in the folder's path; otherwise ffmpeg would read
        // it as part of the frame number pattern.
        argv.insert(argv.end(), {"-f", "image2", rife::pattern_dir(frames.string()) + "/%08d.jpg"});
        auto child = start_child({argv, StdoutMode::Discard, StderrMode::Discard});
        // The count below is only final once the process has ended.
        const int code = child->wait();
        long long n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(frames)) ++n;
        return {code, n};
    }

    // nb_frames and the average rate of the first video stream, as a probe would give them.
    static long long nb_frames(const fs::path& f) {
        // The probe gives the count as text, and it may be missing, empty or "N/A"; all of these
        // become 0, which promised_frames takes as not counted.
        const auto v = test::stream_of(test::probe_json(f), "video");
        const std::string n = v.value("nb_frames", "0");
        return n.empty() || n == "N/A" ? 0 : std::stoll(n);
    }

private:
    // GoogleTest builds a new fixture for each test, so numbering restarts together with the
    // temporary folder.
    int runs_ = 0;
};

TEST_F(RifeExtraction, WholeShortAndUnreadableSources) {
    const auto clip = test::make_clip(dir / "clip.mp4", {.seconds = 2.0, .width = 160, .height = 120});
    const long long promised = rife::promised_frames(2.0, 30.0, nb_frames(clip));
    EXPECT_EQ(promised, 60);

    const auto whole = extract(clip);
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(rife::extraction_shortfall(whole.code, whole.written, promised), std::nullopt) << whole.written;

    // The cap makes ffmpeg stop early with exit code 0, so only the comparison with the promise
    // can show that frames are missing.
    const auto cut = extract(clip, {"-frames:v", "10"});
    EXPECT_EQ(cut.code, 0) << "ffmpeg ends a capped extraction normally";
    EXPECT_EQ(rife::extraction_shortfall(cut.code, cut.written, promised),
              "Frame extraction stopped early (10 of 60 frames)");

    const std::string bytes = test::read_text(clip);
    // The unnamed stream closes at the end of this statement, so the half file is complete on disk
    // before ffmpeg opens it.
    std::ofstream(dir / "half.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const auto broken = extract(dir / "half.mp4");
    EXPECT_NE(broken.code, 0);
    // The exit code is non-zero here too, but the missing frames decide the note.
    EXPECT_EQ(rife::extraction_shortfall(broken.code, broken.written, promised), "No frames extracted");
}

TEST_F(RifeExtraction, ARawStreamPromisesNothingAndIsSizedByItsFrames) {
    const auto raw = test::make_clip(dir / "clip.h264", {.seconds = 1.0, .width = 160, .height = 120, .audio = false});
    const auto format = test::probe_json(raw).value("format", nlohmann::json::object());
    // A missing duration and a literal "N/A" both pass.
    EXPECT_EQ(format.value("duration", "N/A"), "N/A") << "a raw stream has no duration";
    EXPECT_EQ(rife::promised_frames(0.0, 30.0, nb_frames(raw)), 0);

    const auto result = extract(raw);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.written, 30);
    // With a promise of 0 there is nothing to fall short of, so 30 frames and exit code 0 are
    // accepted.
    EXPECT_EQ(rife::extraction_shortfall(result.code, result.written, 0), std::nullopt);
    // 30 frames at 30 fps become 120 pictures of 38,400 bytes, 4,608,000 in all, worked out
    // without a duration.
    EXPECT_EQ(rife::interpolated_bytes_needed(160, 120, result.written, 30.0), 120ULL * 160 * 120 * 2);
}

}  // namespace
