// Colours through whole conversions: colour bars made as an RGB truth are encoded into
// sources of each common colour description, converted by the program, decoded by the
// output's own tags and compared with the truth (PSNR over RGB). Relabelling alone
// scores about 29 dB on full-range and BT.601 sources and 14 to 17 dB on HDR ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>

#include "shell/api.h"
#include "engine/colour_conversion.h"
#include "engine/media_info.h"
#include "engine/encoder_command.h"
#include "engine/platform/process.h"
#include "engine/tools.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

// Runs the real ffmpeg; its standard error (where psnr reports). Throws on failure.
std::string ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {test::real_ffmpeg(), "-hide_banner", "-y"});
    auto out = start_child({args, StdoutMode::Discard, StderrMode::Capture})->communicate(std::chrono::minutes(2));
    if (!out || out->exit_code != 0) throw std::runtime_error("ffmpeg failed: " + (out ? out->err : "timed out"));
    return out->err;
}

// The truth: HD colour bars, blurred so that their colour detail fits 4:2:0 chroma
// (sharp bars lose some 18 dB to chroma subsampling alone, which would hide the
// colour errors measured here). Lossless RGB, 320x240, 1 s at 30 fps.
void make_truth(const fs::path& file) {
    ffmpeg({"-v", "error", "-f", "lavfi", "-i", "smptehdbars=size=320x240:rate=30:duration=1", "-vf",
            "format=gbrp,gblur=sigma=4,format=rgb24", "-c:v", "ffv1", file.string()});
}

// How a source is made from the truth: zscale's output description, the pixel format
// and the tags written into the file (none for an untagged source).
struct SourceKind {
    const char* name;
    const char* zscale;
    const char* pix_fmt;
    std::vector<std::string> tags;
};

const std::vector<std::string> kTags709 = {"-color_range", "tv", "-colorspace", "bt709", "-color_trc", "bt709",
                                           "-color_primaries", "bt709"};

// HDR sources place SDR white at the HDR reference white, 203 cd/m2, as HDR cameras
// and graded HDR video do.
const SourceKind kSources[] = {
    {"bt709_limited", "m=709:r=limited", "yuv420p", kTags709},
    {"bt709_full", "m=709:r=full", "yuvj420p",
     {"-color_range", "pc", "-colorspace", "bt709", "-color_trc", "bt709", "-color_primaries", "bt709"}},
    {"bt601_sd", "m=170m:r=limited", "yuv420p",
     {"-color_range", "tv", "-colorspace", "smpte170m", "-color_trc", "smpte170m", "-color_primaries",
      "smpte170m"}},
    {"bt601_sd_untagged", "m=170m:r=limited", "yuv420p", {}},
    {"hlg_bt2020_10bit", "t=arib-std-b67:p=2020:m=2020_ncl:r=limited:npl=203", "yuv420p10le",
     {"-color_range", "tv", "-colorspace", "bt2020nc", "-color_trc", "arib-std-b67", "-color_primaries", "bt2020"}},
    {"pq_bt2020_10bit", "t=smpte2084:p=2020:m=2020_ncl:r=limited:npl=203", "yuv420p10le",
     {"-color_range", "tv", "-colorspace", "bt2020nc", "-color_trc", "smpte2084", "-color_primaries", "bt2020"}},
};

// Sources are lossless (x264 for 8-bit, x265 for 10-bit as phones record HDR).
void make_source(const fs::path& truth, const fs::path& file, const SourceKind& kind) {
    std::vector<std::string> args{"-v", "error", "-i", truth.string(), "-vf",
                                  std::string("zscale=tin=709:pin=709:t=709:p=709:") + kind.zscale +
                                      ",format=" + kind.pix_fmt};
    // zscale tags its frames and the encoder would write those tags.
    if (kind.tags.empty()) {
        args.back() += ",setparams=color_primaries=unknown:color_trc=unknown:colorspace=unknown:range=unknown";
    }
    if (std::string(kind.pix_fmt).find("10") != std::string::npos) {
        args.insert(args.end(), {"-c:v", "libx265", "-x265-params", "lossless=1:log-level=error"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-qp", "0"});
    }
    args.insert(args.end(), kind.tags.begin(), kind.tags.end());
    args.push_back(file.string());
    ffmpeg(args);
}

// PSNR over RGB of a picture file or video against the truth: the file is decoded by
// its own tags (zscale reads them from the frames), one frame per truth frame.
double psnr_against(const fs::path& file, const fs::path& truth, const std::string& size = "320:240") {
    const std::string err = ffmpeg({"-i", file.string(), "-i", truth.string(), "-filter_complex",
                                    "[0:v]fps=30,zscale=w=" + size.substr(0, size.find(':')) +
                                        ":h=" + size.substr(size.find(':') + 1) +
                                        ",format=gbrp,format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr",
                                    "-f", "null", "-"});
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("average:([0-9.]+|inf)"))) throw std::runtime_error("no psnr: " + err);
    return m[1] == "inf" ? 100.0 : std::stod(m[1]);
}


// The truth and the sources are made once for all tests here.
class ColourOutput : public ::testing::Test {
protected:
    static inline std::unique_ptr<test::TempDir> media;

    static void SetUpTestSuite() {
        media = std::make_unique<test::TempDir>();
        make_truth(truth());
        for (const auto& kind : kSources) make_source(truth(), source(kind.name), kind);
    }
    static void TearDownTestSuite() { media.reset(); }

    static fs::path truth() { return *media / "truth.mkv"; }
    static fs::path source(const std::string& name) { return *media / (name + ".mp4"); }

    test::ScopedTmpdir tmp;
    test::TempDir work;
    test::PageCapture page;
    test::EventRecorder events;
    ToolPaths tool_paths = test::real_tools();
    test::LazyApi api{tool_paths, page, &events};  // joins the job's thread before the capture and folders go

    // A copy of a source in this test's own folder (the output lands beside it).
    fs::path own_copy(const std::string& name) {
        const fs::path copy = work / (name + ".mp4");
        fs::copy_file(source(name), copy);
        return copy;
    }

    // Puts ffmpeg behind a stand-in that keeps its arguments.
    void record_ffmpeg_arguments() {
        tool_paths.ffmpeg = test::install_standin("ffmpeg", work / "tool",
                                                  "record=" + (work / "args.txt").string() + "\nexec=" + test::real_ffmpeg())
                                .string();
    }

    // The filter chain of the recorded run whose arguments hold marker (the two ends of
    // the motion route start together, and the chosen source's strip is made meanwhile,
    // so the order of the runs in the record is not known).
    std::string recorded_filters_of(const std::string& marker) {
        for (const auto& run : test::recorded_runs(work / "args.txt"))
            if (run.find(marker) != std::string::npos) return filters_of(run);
        return "";
    }

    static std::string filters_of(const std::string& run) {
        const auto at = run.find(" -vf ");
        return at == std::string::npos ? "" : run.substr(at + 5, run.find(' ', at + 5) - (at + 5));
    }

    // What the conversion of a source puts in front of the chain, with its comma.
    static std::string conversion_of(const fs::path& src) {
        const MediaInfo info = probe_media(test::real_ffprobe(), src.string());
        if (!info.has_video) throw std::runtime_error("no colour description for " + src.string());
        const std::string f = colour_conversion_filter(info.colour);
        return f.empty() ? f : f + ",";
    }

    // Converts src with opts; how the job ended.
    test::Ending convert(const fs::path& src, const json& opts) {
        api->choose_source(src.string());
        EXPECT_EQ(api->start_encode(opts), json({{"ok", true}}));
        EXPECT_TRUE(events.wait_for_ends(1));
        const auto outcomes = events.outcomes();
        return outcomes.empty() ? test::Ending{} : test::ending_of(outcomes.front());
    }

    static void expect_bt709_tags(const fs::path& out) {
        const auto v = test::stream_of(test::probe_json(out), "video");
        ASSERT_FALSE(v.is_null());
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["color_range"], "tv");
        EXPECT_EQ(v["color_space"], "bt709");
        EXPECT_EQ(v["color_transfer"], "bt709");
        EXPECT_EQ(v["color_primaries"], "bt709");
    }
};

TEST_F(ColourOutput, ProbeReadsTheFirstVideoStreamsDescription) {
    const MediaInfo hlg_info = probe_media(tool_paths.ffprobe, source("hlg_bt2020_10bit").string());
    ASSERT_TRUE(hlg_info.has_video);
    const ColourDescription* hlg = &hlg_info.colour;
    EXPECT_EQ(hlg->pix_fmt, "yuv420p10le");
    EXPECT_EQ(hlg->range, "tv");
    EXPECT_EQ(hlg->matrix, "bt2020nc");
    EXPECT_EQ(hlg->transfer, "arib-std-b67");
    EXPECT_EQ(hlg->primaries, "bt2020");
    EXPECT_EQ(hlg->height, 240);

    const MediaInfo untagged_info = probe_media(tool_paths.ffprobe, source("bt601_sd_untagged").string());
    ASSERT_TRUE(untagged_info.has_video);
    const ColourDescription* untagged = &untagged_info.colour;
    EXPECT_EQ(untagged->pix_fmt, "yuv420p");
    EXPECT_EQ(untagged->matrix, "");
    EXPECT_EQ(untagged->transfer, "");
    EXPECT_EQ(untagged->primaries, "");
}

// ---- the direct route ----

struct ColourCase {
    const char* source;
    double min_psnr;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.source << " (>= " << c.min_psnr << " dB)"; }

class ColourOutputDirect : public ColourOutput, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourOutputDirect, OutputDecodedByItsTagsMatchesTheTruth) {
    const ColourCase& c = GetParam();
    const fs::path src = own_copy(c.source);
    record_ffmpeg_arguments();

    EXPECT_EQ(convert(src, {{"smooth", false}}), test::done_saving(std::string(c.source) + "_ovri_60fps.mp4"));
    const fs::path out = work / (std::string(c.source) + "_ovri_60fps.mp4");
    const double psnr = psnr_against(out, truth());
    RecordProperty("psnr_db", std::to_string(psnr));
    std::printf("[ colour   ] %-20s direct route %.1f dB\n", c.source, psnr);
    EXPECT_GE(psnr, c.min_psnr);
    expect_bt709_tags(out);

    // The conversion goes in front of the rate and the relabelling; a BT.709
    // limited-range source keeps exactly the plain chain.
    const std::string plain = std::string("fps=60,") + COLOR_709;
    if (std::string(c.source) == "bt709_limited") {
        EXPECT_EQ(recorded_filters_of("_ovri_60fps"), plain);
    } else {
        EXPECT_EQ(recorded_filters_of("_ovri_60fps"), conversion_of(src) + plain);
        EXPECT_NE(conversion_of(src), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ColourOutputDirect,
                         ::testing::Values(ColourCase{"bt709_limited", 40}, ColourCase{"bt709_full", 40},
                                           ColourCase{"bt601_sd", 35}, ColourCase{"bt601_sd_untagged", 35},
                                           ColourCase{"hlg_bt2020_10bit", 20}, ColourCase{"pq_bt2020_10bit", 20}),
                         [](const auto& info) { return std::string(info.param.source); });

TEST_F(ColourOutput, MadeAlongTheMotionTheHdrSourceIsConvertedBeforeTheFramesAreMade) {
    const fs::path src = own_copy("hlg_bt2020_10bit");
    record_ffmpeg_arguments();
    EXPECT_EQ(convert(src, {{"fps", "120"}, {"rife", false}}), test::done_saving("hlg_bt2020_10bit_ovri_120fps.mp4"));
    const fs::path out = work / "hlg_bt2020_10bit_ovri_120fps.mp4";
    const double psnr = psnr_against(out, truth());
    std::printf("[ colour   ] %-20s made along the motion to 120 %.1f dB\n", "hlg_bt2020_10bit", psnr);
    EXPECT_GE(psnr, 20);
    expect_bt709_tags(out);
    // The decoder converts at the source's rate, so the frames are made from BT.709
    // pictures; the encoder only tags them.
    const std::string decoder_filters = recorded_filters_of("yuv4mpegpipe pipe:1");
    EXPECT_EQ(decoder_filters.rfind(conversion_of(src) + "fps=", 0), 0u) << decoder_filters;
    EXPECT_EQ(recorded_filters_of("-i pipe:0"), COLOR_709);
}

// ---- the AI route: the frame tool reads the extracted JPEGs ----

// A frame tool that, like the real one, decodes the JPEGs it is given and writes PNG.
class ColourOutputAi : public ColourOutput, public ::testing::WithParamInterface<ColourCase> {
protected:
    test::TempDir tools;
    std::unique_ptr<ResourceRootsOverride> roots;

    void SetUp() override {
        ColourOutput::SetUp();
        const fs::path dir = tools / "rife";
        fs::create_directories(dir / RIFE_MODEL);
        test::install_standin(RIFE_NAME, dir, "decode_with=" + test::real_ffmpeg());
        roots = std::make_unique<ResourceRootsOverride>(std::vector<fs::path>{tools.path()});
    }
};

TEST_P(ColourOutputAi, FramesTheToolReadsAreAlreadyBt709) {
    const ColourCase& c = GetParam();
    const fs::path src = own_copy(c.source);
    EXPECT_EQ(convert(src, {{"fps", "120"}, {"rife", true}}),
              test::done_saving(std::string(c.source) + "_ovri_120fps.mp4"));
    const fs::path out = work / (std::string(c.source) + "_ovri_120fps.mp4");
    const double psnr = psnr_against(out, truth());
    std::printf("[ colour   ] %-20s AI route %.1f dB\n", c.source, psnr);
    EXPECT_GE(psnr, c.min_psnr);
    expect_bt709_tags(out);
}

// The JPEG detour (quality 2, chroma resampled twice) costs a few dB.
INSTANTIATE_TEST_SUITE_P(Sources, ColourOutputAi,
                         ::testing::Values(ColourCase{"bt709_limited", 35}, ColourCase{"bt709_full", 35},
                                           ColourCase{"hlg_bt2020_10bit", 20}),
                         [](const auto& info) { return std::string(info.param.source); });

// ---- the preview strip ----

class ColourOutputPreview : public ColourOutput, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourOutputPreview, ThumbnailsShowTheOutputsColours) {
    const ColourCase& c = GetParam();
    const fs::path src = own_copy(c.source);
    api->choose_source(src.string());  // its strip is made on the preview worker
    ASSERT_TRUE(page.wait_for([](const std::vector<std::string>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("ovriPreview("); });
    }));
    const auto strips = page.starting_with("ovriPreview(");
    ASSERT_EQ(strips.size(), 1u);
    const std::string& call = strips[0];
    const json urls = json::parse(call.substr(12, call.size() - 13));
    ASSERT_FALSE(urls.empty());
    const std::string url = urls[0];
    const fs::path jpeg = work / "thumb.jpg";
    std::ofstream(jpeg, std::ios::binary) << test::base64_decode(url.substr(url.find(',') + 1));

    // A JPEG reader's view of the thumbnail (BT.601, full range), back at the truth's size.
    const std::string err = ffmpeg({"-i", jpeg.string(), "-i", truth().string(), "-filter_complex",
                                    "[0:v]scale=320:240:in_color_matrix=bt601:in_range=pc,format=rgb24[a];"
                                    "[1:v]format=rgb24[b];[a][b]psnr",
                                    "-frames:v", "1", "-f", "null", "-"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("average:([0-9.]+)"))) << err;
    const double psnr = std::stod(m[1]);
    std::printf("[ colour   ] %-20s preview %.1f dB\n", c.source, psnr);
    EXPECT_GE(psnr, c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(Sources, ColourOutputPreview,
                         ::testing::Values(ColourCase{"bt709_limited", 35}, ColourCase{"pq_bt2020_10bit", 20}),
                         [](const auto& info) { return std::string(info.param.source); });

// ---- the tone curve keeps highlights apart ----

// Flat HLG patches at reference white and above, through the conversion chain alone:
// each brighter patch must come out brighter, and only the peak may reach SDR white.
TEST(ColourToneCurve, HighlightsAboveReferenceWhiteStayDistinct) {
    test::TempDir dir;
    ColourDescription hlg{"yuv420p10le", "tv", "bt2020nc", "arib-std-b67", "bt2020", 64};
    std::vector<double> luma;
    for (int nits : {203, 400, 600, 1000}) {
        // White in BT.709 light scaled so that it shows at `nits` on the HLG display.
        const fs::path y = dir / (std::to_string(nits) + ".y");
        ffmpeg({"-v", "error", "-f", "lavfi", "-i", "color=white:size=64x64:duration=0.1", "-vf",
                "format=gbrp,zscale=tin=709:pin=709:t=arib-std-b67:p=2020:m=2020_ncl:r=limited:npl=" +
                    std::to_string(nits) + ",format=yuv420p10le," + colour_conversion_filter(hlg) +
                    ",extractplanes=y",
                "-frames:v", "1", "-f", "rawvideo", y.string()});
        const std::string bytes = test::read_text(y);
        ASSERT_FALSE(bytes.empty());
        double sum = 0;  // the patch's mean: the output is dithered
        for (unsigned char b : bytes) sum += b;
        luma.push_back(sum / static_cast<double>(bytes.size()));
    }
    std::printf("[ colour   ] luma of 203/400/600/1000 cd/m2: %.1f %.1f %.1f %.1f\n", luma[0], luma[1], luma[2],
                luma[3]);
    EXPECT_GE(luma[0], 210);  // reference white stays bright, not dimmed to make room
    for (std::size_t i = 1; i < luma.size(); ++i) EXPECT_GE(luma[i] - luma[i - 1], 2) << i;
    EXPECT_NEAR(luma[3], 235, 1);  // the peak is SDR white
}

}  // namespace
