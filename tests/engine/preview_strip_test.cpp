// The preview strip: the filter text, the script form, and whole extractions with
// real ffmpeg on small generated clips.
#include "engine/preview_strip.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "engine/api.h"
#include "engine/process.h"
#include "tests/support/test_support.h"

namespace ovri {
namespace {

namespace fs = std::filesystem;
using test::ClipSpec;
using test::PageCapture;
using test::ScopedTmpdir;
using test::TempDir;

// ---------- helpers ----------

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The strings of an "ovriPreview([...])" call; fails the test when the text is not
// exactly that form (the call, a JSON array of strings, ", " between elements).
std::vector<std::string> strip_of(const std::string& call) {
    const std::string open = "ovriPreview(";
    EXPECT_EQ(call.rfind(open, 0), 0u) << call.substr(0, 40);
    EXPECT_EQ(call.back(), ')');
    const auto array = nlohmann::json::parse(call.substr(open.size(), call.size() - open.size() - 1));
    std::vector<std::string> urls = array.get<std::vector<std::string>>();
    std::string rebuilt = "ovriPreview([";
    for (std::size_t i = 0; i < urls.size(); ++i) rebuilt += (i ? ", \"" : "\"") + urls[i] + "\"";
    rebuilt += "])";
    EXPECT_TRUE(call == rebuilt) << "not the exact array form";
    for (unsigned char c : call) EXPECT_LT(c, 0x80);
    return urls;
}

// The bytes behind a frame data URL.
std::string decode_url(const std::string& url) {
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    gsize len = 0;
    guchar* raw = g_base64_decode(url.c_str() + prefix.size(), &len);
    std::string bytes(reinterpret_cast<char*>(raw), len);
    g_free(raw);
    return bytes;
}

// Width and height from a JPEG's start-of-frame header; nullopt when the bytes are
// no JPEG (no FFD8 start marker or no frame header).
std::optional<std::pair<int, int>> jpeg_size(const std::string& b) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 4 || u(0) != 0xFF || u(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 9 < b.size()) {
        if (u(i) != 0xFF) return std::nullopt;
        const unsigned m = u(i + 1);
        const std::size_t seg = u(i + 2) << 8 | u(i + 3);
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            return std::make_pair(int(u(i + 7) << 8 | u(i + 8)), int(u(i + 5) << 8 | u(i + 6)));
        }
        i += 2 + seg;
    }
    return std::nullopt;
}

std::string run_ffmpeg_stdout(const std::vector<std::string>& args) {
    std::vector<std::string> argv{test::real_ffmpeg(), "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSpec launch;
    launch.argv = argv;
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    auto out = start_child(launch)->communicate(std::chrono::minutes(1));
    if (!out || out->exit_code != 0) throw std::runtime_error("ffmpeg failed: " + (out ? out->err : "timeout"));
    return out->out;
}

// Every picture of an input as a 80x60 grey thumbnail.
constexpr std::size_t kThumb = 80 * 60;
std::vector<std::string> thumbnails(const std::string& input) {
    const std::string raw = run_ffmpeg_stdout(
        {"-i", input, "-vf", "scale=80:60,format=gray", "-fps_mode", "passthrough", "-f", "rawvideo", "-"});
    std::vector<std::string> out;
    for (std::size_t i = 0; i + kThumb <= raw.size(); i += kThumb) out.push_back(raw.substr(i, kThumb));
    return out;
}

long difference(const std::string& a, const std::string& b) {
    long sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int((unsigned char)a[i]) - int((unsigned char)b[i]));
    return sum;
}

bool scratch_left(const fs::path& tmp) {
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("ovri_pv_", 0) == 0) return true;
    }
    return false;
}

// ---------- pure parts ----------

TEST(PreviewFilter, RateFollowsDuration) {
    const struct {
        double duration;
        const char* filter;
    } table[] = {
        {0.0, "fps=16.00000,scale=-2:600"},  // unmeasurable: 1 s
        {0.5, "fps=32.00000,scale=-2:600"},   {3.0, "fps=5.33333,scale=-2:600"},
        {8.0, "fps=2.00000,scale=-2:600"},    {60.0, "fps=0.26667,scale=-2:600"},
        {319.0, "fps=0.05016,scale=-2:600"},  {320.0, "fps=0.05000,scale=-2:600"},
        {3600.0, "fps=0.05000,scale=-2:600"},
    };
    for (const auto& row : table) EXPECT_EQ(preview_filter(row.duration), row.filter) << row.duration;
}

TEST(PreviewCommand, ArgumentsInOrder) {
    const std::vector<std::string> want{"/t/ffmpeg", "-y",  "-i", "/v/a b.mkv", "-vf", "fps=2.00000,scale=-2:600",
                                        "-frames:v", "16", "-q:v", "4",          "/s/ovri_pv_x/f%03d.jpg"};
    EXPECT_EQ(preview_command("/t/ffmpeg", "/v/a b.mkv", "/s/ovri_pv_x", 8.0), want);
}

TEST(PreviewCommand, ColourFilterFollowsTheSamplingAndScaling) {
    const auto cmd = preview_command("/t/ffmpeg", "/v/a.mkv", "/s/ovri_pv_x", 8.0, "zscale=m=170m,format=yuvj420p");
    ASSERT_EQ(cmd.size(), 11u);
    EXPECT_EQ(cmd[4], "-vf");
    EXPECT_EQ(cmd[5], "fps=2.00000,scale=-2:600,zscale=m=170m,format=yuvj420p");
}

TEST(PreviewScript, ExactTextInNameOrder) {
    TempDir dir;
    write_bytes(dir / "f002.jpg", "ab");            // one padding sign
    write_bytes(dir / "f001.jpg", "\xff\xd8\xff");  // none
    write_bytes(dir / "f003.jpg", "a");             // two
    write_bytes(dir / "notes.txt", "x");
    EXPECT_EQ(preview_script(preview_frame_files(dir.path())),
              "ovriPreview([\"data:image/jpeg;base64,/9j/\", \"data:image/jpeg;base64,YWI=\", "
              "\"data:image/jpeg;base64,YQ==\"])");
    EXPECT_EQ(preview_script({}), "");
}

// ---------- whole extractions ----------

class PreviewExtraction : public ::testing::Test {
protected:
    void SetUp() override {
        FFMPEG = test::real_ffmpeg();
        FFPROBE = test::real_ffprobe();
        api.set_page_sink(capture.sink());
    }
    // Runs one extraction of path as the current source.
    void extract(const fs::path& path) {
        api._set_source(path.string());
        ChildSlot slot;
        api._extract_preview(path.string(), slot);
    }
    std::vector<std::string> previews() const { return capture.starting_with("ovriPreview("); }

    ScopedTmpdir tmp;  // the scratch folders land here
    TempDir media;
    PageCapture capture;
    Api api;
};

TEST_F(PreviewExtraction, ThreeSecondClipGivesSixteenFramesInTimeOrder) {
    const auto clip = test::make_clip(media / "clip.mp4", ClipSpec{.seconds = 3.0});
    extract(clip);

    ASSERT_EQ(capture.calls().size(), 1u);
    const auto urls = strip_of(capture.calls()[0]);
    ASSERT_EQ(urls.size(), 16u);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string jpeg = decode_url(urls[i]);
        const auto size = jpeg_size(jpeg);
        ASSERT_TRUE(size) << "frame " << i << " is no JPEG";
        EXPECT_EQ(size->second, 600) << "frame " << i;
        EXPECT_EQ(size->first, 800) << "frame " << i;  // 4:3 kept
        const std::string name = (i < 9 ? "s0" : "s") + std::to_string(i + 1) + ".jpg";
        write_bytes(media / name, jpeg);
    }

    // Match each strip frame to the clip picture it looks most like. The frames lie
    // 3/16 s (5.625 pictures at 30 fps) apart in time order. ffmpeg's fps filter rounds
    // each picture's time to the nearest output slot and keeps the last picture of a
    // slot, so frame i shows the picture just before (i + 1/2) steps: 2, 8, 14 ... 87.
    const auto pictures = thumbnails(clip.string());
    const auto strip = thumbnails((media / "s%02d.jpg").string());
    ASSERT_EQ(pictures.size(), 90u);
    ASSERT_EQ(strip.size(), 16u);
    std::size_t previous = 0;
    for (std::size_t i = 0; i < strip.size(); ++i) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < pictures.size(); ++k) {
            if (difference(strip[i], pictures[k]) < difference(strip[i], pictures[best])) best = k;
        }
        EXPECT_NEAR(double(best), (i + 0.5) * 5.625, 1.0) << "strip frame " << i;
        if (i > 0) {
            EXPECT_GT(best, previous) << "strip frame " << i << " is not later than the one before";
        }
        previous = best;
    }
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, HalfSecondClipSendsWhatExists) {
    const auto clip = test::make_clip(media / "short.mp4", ClipSpec{.seconds = 0.5});
    extract(clip);

    ASSERT_EQ(previews().size(), 1u);
    const auto urls = strip_of(previews()[0]);
    ASSERT_GE(urls.size(), 1u);
    ASSERT_LE(urls.size(), 16u);
    for (const auto& u : urls) EXPECT_EQ(jpeg_size(decode_url(u)).value_or(std::make_pair(0, 0)).second, 600);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, VideoShorterThanMeasuredDurationSendsWhatExists) {
    // 1 s of video in a 3 s container (the audio runs on): ffmpeg runs out of pictures
    // long before the 16th frame.
    const auto clip = media / "tail.mp4";
    run_ffmpeg_stdout({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-y", clip.string()});
    ASSERT_GT(api._duration(clip.string()), 2.5);
    extract(clip);

    ASSERT_EQ(previews().size(), 1u);
    const auto urls = strip_of(previews()[0]);
    EXPECT_GE(urls.size(), 1u);
    EXPECT_LT(urls.size(), 16u);
    for (const auto& u : urls) EXPECT_EQ(jpeg_size(decode_url(u)).value_or(std::make_pair(0, 0)).second, 600);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, NoVideoSendsNothingAndLeavesNoScratch) {
    const auto text = media / "notes.mp4";
    write_bytes(text, "this is no video\n");
    const auto audio = test::make_clip(media / "tone.m4a", ClipSpec{.seconds = 1.0, .video = false});
    extract(text);
    extract(audio);
    extract(media / "missing.mp4");

    EXPECT_TRUE(capture.calls().empty());
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, MissingFfmpegSendsNothingAndLeavesNoScratch) {
    const auto clip = test::make_clip(media / "clip.mp4", ClipSpec{.seconds = 1.0});
    FFMPEG = (media / "no-ffmpeg-here").string();
    extract(clip);

    EXPECT_TRUE(capture.calls().empty());
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, StaleExtractionSendsNothing) {
    const auto a = test::make_clip(media / "a.mp4", ClipSpec{.seconds = 1.0});
    const auto b = test::make_clip(media / "b.mp4", ClipSpec{.seconds = 1.0});
    api._set_source(a.string());
    api._set_source(b.string());  // the user moved on before a's strip was ready
    ChildSlot slot;
    api._extract_preview(a.string(), slot);
    EXPECT_TRUE(capture.calls().empty());

    api._extract_preview(b.string(), slot);  // the current source's own strip still goes out
    EXPECT_EQ(previews().size(), 1u);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

TEST_F(PreviewExtraction, TwoExtractionsOfTheCurrentSourceBothSend) {
    const auto clip = test::make_clip(media / "clip.mp4", ClipSpec{.seconds = 1.0});
    api._set_source(clip.string());
    ChildSlot slot_a, slot_b;
    std::thread first([&] { api._extract_preview(clip.string(), slot_a); });
    std::thread second([&] { api._extract_preview(clip.string(), slot_b); });
    first.join();
    second.join();

    ASSERT_EQ(previews().size(), 2u);
    EXPECT_EQ(strip_of(previews()[0]).size(), 16u);
    EXPECT_EQ(previews()[0], previews()[1]);
    EXPECT_FALSE(scratch_left(tmp.path()));
}

}  // namespace
}  // namespace ovri
