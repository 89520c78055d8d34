// The conversion rule from a source's colour description to filter text, case by case.
#include <gtest/gtest.h>

#include <regex>

#include "engine/colour_conversion.h"

using namespace ovri;

namespace {

// The tone curve's lutrgb filter is long and numeric; the rows below name it "lutrgb"
// once the three channels are seen to share one curve.
std::string with_curve_named(const std::string& filter) {
    // Each group takes everything up to the closing quote, so commas inside an expression don't
    // end it. Static, so the pattern is compiled once and not for each of the two calls a row
    // makes.
    static const std::regex lut("lutrgb=r='([^']+)':g='([^']+)':b='([^']+)'");
    std::smatch m;
    // Text without a curve comes back untouched, so rows for SDR, RGB and grey sources are
    // compared with the complete filter text, an empty one included.
    if (!std::regex_search(filter, m, lut)) return filter;
    // The added note makes the text differ from what any row expects, so the row fails and the
    // message shows the full expressions along with the reason.
    if (m[1] != m[2] || m[1] != m[3]) return filter + " (channels differ)";
    // Only the first curve is replaced; a second one would stay in the suffix in full and fail the
    // row.
    return m.prefix().str() + "lutrgb" + m.suffix().str();
}

// The five texts follow the field order of ColourDescription. They share one type, so two swapped
// arguments still compile and would silently describe another source. An empty text stands for a
// missing tag.
ColourDescription desc(std::string pix_fmt, std::string range, std::string matrix, std::string transfer,
                       std::string primaries, int height) {
    return {std::move(pix_fmt), std::move(range), std::move(matrix), std::move(transfer), std::move(primaries),
            height};
}

// One source with the filter text expected for each of its two uses. An empty expectation means
// that no filter at all may be returned.
struct Row {
    const char* label;
    ColourDescription source;
    // Empty also for 10-bit BT.709 limited range: the depth alone calls for no conversion here.
    const char* video;  // colour_conversion_filter
    // Ends in the BT.601 matrix and full range, which JPEG readers assume, so even a plain BT.709
    // source needs a filter here. Only the RGB and grey rows leave it empty.
    const char* jpeg;   // jpeg_colour_filter
};

// Shared by the tagged HLG row and the one without matrix and primaries, which pins that an HLG
// transfer alone implies BT.2020 for both. The curve works on 12-bit RGB, so the return to YUV,
// limited range and 8 bits comes after it, in the second zscale.
const char* const kHlgVideo =
    "zscale=tin=arib-std-b67:pin=bt2020:min=2020_ncl:rin=limited:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
    "zscale=m=709:r=limited:d=ordered,format=yuv420p";
// Same as kHlgVideo up to and including the curve; only the last stage differs.
const char* const kHlgJpeg =
    "zscale=tin=arib-std-b67:pin=bt2020:min=2020_ncl:rin=limited:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
    "zscale=m=170m:r=full:d=ordered,format=yuvj420p";

// Rows sit on both sides of each choice. Untagged at height 576 counts as BT.601 and at 577 as
// BT.709, while a matrix tag overrides the height either way. A full-range yuv420p source gets the
// colorspace filter, but the same description as yuv420p10le or nv12 gets zscale. Ordered dither
// appears only for 10-bit sources. BT.601 rows name BT.709 as input primaries and transfer, so
// only their matrix is converted.
const Row kRows[] = {
    {"BT.709 limited, tagged", desc("yuv420p", "tv", "bt709", "bt709", "bt709", 1080), "",
     "zscale=tin=709:pin=709:min=709:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"untagged HD counts as BT.709", desc("yuv420p", "", "", "", "", 720), "",
     "zscale=tin=709:pin=709:min=709:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"untagged, just above SD", desc("yuv420p", "", "", "", "", 577), "",
     "zscale=tin=709:pin=709:min=709:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"BT.709 limited, 10-bit", desc("yuv420p10le", "tv", "bt709", "bt709", "bt709", 2160), "",
     "zscale=tin=709:pin=709:min=709:rin=limited:t=709:p=709:m=170m:r=full:d=ordered,format=yuvj420p"},
    {"yuvj420p is full range", desc("yuvj420p", "", "bt709", "", "", 1080),
     "colorspace=ispace=bt709:irange=pc:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"range tag pc is full range", desc("yuv420p", "pc", "bt709", "bt709", "bt709", 1920),
     "colorspace=ispace=bt709:irange=pc:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"full range, 10-bit, dithered once", desc("yuv420p10le", "pc", "bt709", "bt709", "bt709", 1080),
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=709:r=limited:d=ordered,format=yuv420p",
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=170m:r=full:d=ordered,format=yuvj420p"},
    {"BT.601 SD, tagged", desc("yuv420p", "tv", "smpte170m", "smpte170m", "smpte170m", 480),
     "colorspace=ispace=smpte170m:irange=tv:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=170m:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"BT.470BG is the BT.601 matrix", desc("yuv420p", "tv", "bt470bg", "", "bt470bg", 576),
     "colorspace=ispace=smpte170m:irange=tv:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=170m:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"untagged SD counts as BT.601", desc("yuv420p", "", "", "", "", 576),
     "colorspace=ispace=smpte170m:irange=tv:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=170m:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"a BT.601 tag wins over the height", desc("yuv420p", "tv", "smpte170m", "", "", 1080),
     "colorspace=ispace=smpte170m:irange=tv:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=170m:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"a BT.709 tag wins over the height", desc("yuv420p", "tv", "bt709", "", "", 480), "",
     "zscale=tin=709:pin=709:min=709:rin=limited:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"untagged full-range SD (MJPEG camera)", desc("yuvj422p", "pc", "", "", "", 480),
     "colorspace=ispace=smpte170m:irange=pc:iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1",
     "zscale=tin=709:pin=709:min=170m:rin=full:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"8-bit, but a layout the colorspace filter does not take", desc("nv12", "pc", "bt709", "", "", 1080),
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=709:r=limited,format=yuv420p",
     "zscale=tin=709:pin=709:min=709:rin=full:t=709:p=709:m=170m:r=full,format=yuvj420p"},
    {"SDR BT.2020 converts primaries", desc("yuv420p10le", "tv", "bt2020nc", "bt2020-10", "bt2020", 2160),
     "zscale=tin=709:pin=2020:min=2020_ncl:rin=limited:t=709:p=709:m=709:r=limited:d=ordered,format=yuv420p",
     "zscale=tin=709:pin=2020:min=2020_ncl:rin=limited:t=709:p=709:m=170m:r=full:d=ordered,format=yuvj420p"},
    {"HLG, BT.2020, 10-bit", desc("yuv420p10le", "tv", "bt2020nc", "arib-std-b67", "bt2020", 1080), kHlgVideo,
     kHlgJpeg},
    {"HLG with matrix and primaries untagged", desc("yuv420p10le", "", "", "arib-std-b67", "", 1080), kHlgVideo,
     kHlgJpeg},
    {"PQ, BT.2020, 10-bit", desc("yuv420p10le", "tv", "bt2020nc", "smpte2084", "bt2020", 2160),
     "zscale=tin=smpte2084:pin=bt2020:min=2020_ncl:rin=limited:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
     "zscale=m=709:r=limited:d=ordered,format=yuv420p",
     "zscale=tin=smpte2084:pin=bt2020:min=2020_ncl:rin=limited:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
     "zscale=m=170m:r=full:d=ordered,format=yuvj420p"},
    {"HLG in BT.709 primaries, full range", desc("yuv420p10le", "pc", "bt709", "arib-std-b67", "bt709", 1080),
     "zscale=tin=arib-std-b67:pin=bt709:min=709:rin=full:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
     "zscale=m=709:r=limited:d=ordered,format=yuv420p",
     "zscale=tin=arib-std-b67:pin=bt709:min=709:rin=full:t=709:p=709:npl=1000,format=gbrp12le,lutrgb,"
     "zscale=m=170m:r=full:d=ordered,format=yuvj420p"},
    {"RGB source", desc("gbrp", "pc", "gbr", "", "", 1080), "", ""},
    {"RGB pixel format, untagged", desc("rgb24", "", "", "", "", 480), "", ""},
    {"grey source", desc("gray", "pc", "", "", "", 480), "", ""},
};

class ColourConversionRule : public ::testing::TestWithParam<Row> {};

// Both checks are EXPECT, so a wrong video chain doesn't hide the result for the JPEG chain of the
// same row.
TEST_P(ColourConversionRule, EncodeChainAndJpegChain) {
    const Row& row = GetParam();
    // The test's own name holds just the row number, so the label has to reach the failure message
    // this way.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(with_curve_named(colour_conversion_filter(row.source)), row.video);
    EXPECT_EQ(with_curve_named(jpeg_colour_filter(row.source)), row.jpeg);
}

// GoogleTest allows only letters, digits and underscores in these names, which rules out the
// labels with their spaces and commas. The index counts from zero: row3 is "BT.709 limited,
// 10-bit". A row inserted higher up renumbers those below it.
INSTANTIATE_TEST_SUITE_P(Table, ColourConversionRule, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return "row" + std::to_string(info.index); });

// The table sees the curve only by its name, so its number format is checked here on the raw text.
TEST(ColourConversionRuleText, ToneCurveIsOneQuotedExpressionPerChannelWithoutDecimalCommas) {
    const std::string f =
        colour_conversion_filter(desc("yuv420p10le", "tv", "bt2020nc", "smpte2084", "bt2020", 1080));
    static const std::regex lut("lutrgb=r='([^']+)':g='([^']+)':b='([^']+)'");
    // The matches point into f, which must therefore stay alive and unchanged while m is read.
    std::smatch m;
    // Stops the test when there is no curve, since the checks below would then read an empty
    // group. They look at the red channel alone because the table's HDR rows already require all
    // three to be equal.
    ASSERT_TRUE(std::regex_search(f, m, lut)) << f;
    // ffmpeg's expression reader takes a point as the decimal separator whatever the locale.
    EXPECT_TRUE(std::regex_search(m[1].str(), std::regex("[0-9]\\.[0-9]{6}"))) << m[1];
    // A comma locale would print 0.500000 as 0,500000, which this catches. It equally rejects two
    // bare numbers as neighbouring function arguments, as in min(1,2), so a rewritten curve must
    // avoid those.
    EXPECT_FALSE(std::regex_search(m[1].str(), std::regex("[0-9],[0-9]"))) << m[1];
}

}  // namespace
