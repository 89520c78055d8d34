#include "engine/colour_conversion.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

#include "util/text_utils.h"

namespace ovri {
namespace {

// Where the frames go: YUV matrix and range as zscale names them, and the pixel format.
struct Target {
    const char* matrix;
    const char* range;
    const char* pix_fmt;
};
constexpr Target kVideo{"709", "limited", "yuv420p"};
constexpr Target kJpeg{"170m", "full", "yuvj420p"};

// Tone-mapping constants, in units of HDR reference white (BT.2408: 203 cd/m2).
constexpr double kAssumedPeak = 1000.0;   // cd/m2, the HLG nominal peak and the usual PQ grade
constexpr double kReferenceWhite = 203.0;  // cd/m2
constexpr double kKnee = 0.6;              // below this the curve is the identity


bool is_hdr(const ColourDescription& d) { return d.transfer == "smpte2084" || d.transfer == "arib-std-b67"; }

bool is_rgb(const ColourDescription& d) {
    if (d.matrix == "gbr") return true;
    for (std::string_view p : {"rgb", "bgr", "gbr", "argb", "abgr", "0rgb", "0bgr", "x2rgb", "x2bgr"}) {
        if (d.pix_fmt.starts_with(p)) return true;
    }
    return false;
}

bool is_grey(const ColourDescription& d) { return d.pix_fmt.starts_with("gray") || d.pix_fmt.starts_with("ya"); }

bool is_full_range(const ColourDescription& d) { return d.range == "pc" || d.pix_fmt.starts_with("yuvj"); }

// More than 8 bits per sample: the number before the "le"/"be" ending ("yuv420p10le",
// "p010le", "gray12le"); 8-bit formats carry no such ending ("yuv420p", "nv12").
bool is_deep(const std::string& pix_fmt) {
    if (pix_fmt.size() < 3) return false;
    const std::string_view end = std::string_view(pix_fmt).substr(pix_fmt.size() - 2);
    if (end != "le" && end != "be") return false;
    std::size_t i = pix_fmt.size() - 2;
    while (i > 0 && std::isdigit(static_cast<unsigned char>(pix_fmt[i - 1]))) --i;
    const std::string digits = pix_fmt.substr(i, pix_fmt.size() - 2 - i);
    return !digits.empty() && digits.size() <= 3 && std::stoi(digits) > 8;
}

// The source's YUV matrix as zscale names it; an untagged (or unknown) one follows the
// picture height, as players do.
std::string source_matrix(const ColourDescription& d) {
    if (d.matrix == "bt709") return "709";
    if (d.matrix == "smpte170m" || d.matrix == "bt470bg") return "170m";
    if (d.matrix == "bt2020nc") return "2020_ncl";
    if (d.matrix == "bt2020c") return "2020_cl";
    if (d.matrix == "fcc") return "fcc";
    if (is_hdr(d)) return "2020_ncl";  // HDR video is BT.2100, whatever the tag forgot
    return d.height > 0 && d.height <= 576 ? "170m" : "709";
}

// The source's matrix and range as zscale input options (none for RGB).
std::string zscale_input(const ColourDescription& d) {
    if (is_rgb(d)) return "";
    return "min=" + source_matrix(d) + ":rin=" + (is_full_range(d) ? "full" : "limited") + ":";
}

std::string zscale_output(const Target& t, bool dither) {
    return std::string("m=") + t.matrix + ":r=" + t.range + (dither ? ":d=ordered" : "") + ",format=" + t.pix_fmt;
}

// The lutrgb expression of the tone curve on BT.709 display-light code values (gamma
// 2.4, 1.0 = the assumed peak): to reference-white units, a Moebius roll-off above the
// knee that reaches 1.0 at the peak, back to gamma 2.4 with 1.0 = SDR white.
std::string tone_curve() {
    const double p = kAssumedPeak / kReferenceWhite;
    const double j = kKnee;
    const double a = -j * j * (p - 1.0) / (j * j - 2.0 * j + p);
    const double b = (j * j - 2.0 * j * p + p) / (p - 1.0);
    const double k = (b * b + 2.0 * b * j + j * j) / (b - a);
    auto n = [](double v) { return format_fixed(v, 6); };
    return "st(0,pow(val/maxval,2.4)*" + n(p) + ");maxval*pow(if(lte(ld(0)," + n(j) + "),ld(0)," + n(k) +
           "*(ld(0)+" + n(a) + ")/(ld(0)+" + n(b) + ")),0.416667)";
}

std::string hdr_chain(const ColourDescription& d, const Target& t) {
    const std::string primaries = d.primaries == "bt709" ? "bt709" : "bt2020";
    const std::string curve = "'" + tone_curve() + "'";
    return "zscale=tin=" + d.transfer + ":pin=" + primaries + ":" + zscale_input(d) +
           "t=709:p=709:npl=" + format_fixed(kAssumedPeak, 0) + ",format=gbrp12le,lutrgb=r=" + curve + ":g=" + curve +
           ":b=" + curve + ",zscale=" + zscale_output(t, true);
}

// Matrix, range and (for BT.2020) primaries; the transfer of an SDR source is taken as
// BT.709's, which is what it is in practice.
std::string sdr_chain(const ColourDescription& d, const Target& t) {
    const std::string primaries = d.primaries == "bt2020" ? "2020" : "709";
    return "zscale=tin=709:pin=" + primaries + ":" + zscale_input(d) + "t=709:p=709:" +
           zscale_output(t, is_deep(d.pix_fmt));
}

// The colorspace filter's name for a matrix; "" for one it does not take.
std::string colorspace_matrix(const std::string& zscale_matrix) {
    if (zscale_matrix == "709") return "bt709";
    if (zscale_matrix == "170m") return "smpte170m";
    if (zscale_matrix == "2020_ncl") return "bt2020ncl";
    if (zscale_matrix == "fcc") return "fcc";
    return "";
}

// For 8-bit planar YUV with nominal primaries the colorspace filter converts matrix and
// range on the subsampled planes themselves: on 1080p about a seventh of zscale's CPU
// (which goes through 4:4:4 RGB), and a closer match (46.3 against 43.5 dB on BT.601
// bars). Its output is 8-bit with the source's subsampling; the output tail makes it
// 4:2:0. "" when the source is not such a one.
std::string colorspace_chain(const ColourDescription& d) {
    if (is_hdr(d) || is_rgb(d) || is_grey(d)) return "";
    static const char* const kPlanar8[] = {"yuv420p", "yuv422p", "yuv444p", "yuvj420p", "yuvj422p", "yuvj444p"};
    const bool planar8 = std::find(std::begin(kPlanar8), std::end(kPlanar8), d.pix_fmt) != std::end(kPlanar8);
    const std::string matrix = colorspace_matrix(source_matrix(d));
    if (!planar8 || d.primaries == "bt2020" || matrix.empty()) return "";
    return "colorspace=ispace=" + matrix + ":irange=" + (is_full_range(d) ? "pc" : "tv") +
           ":iprimaries=bt709:itrc=bt709:space=bt709:range=tv:primaries=bt709:trc=bt709:fast=1";
}

std::string chain(const ColourDescription& d, const Target& t) {
    if (is_hdr(d)) return hdr_chain(d, t);
    if (is_rgb(d) || is_grey(d)) return "";
    return sdr_chain(d, t);
}

}  // namespace

std::string colour_conversion_filter(const ColourDescription& source) {
    const bool already_bt709 = !is_hdr(source) && source_matrix(source) == "709" && !is_full_range(source) &&
                               source.primaries != "bt2020";
    if (already_bt709) return "";
    if (std::string fast = colorspace_chain(source); !fast.empty()) return fast;
    return chain(source, kVideo);
}

std::string jpeg_colour_filter(const ColourDescription& source) { return chain(source, kJpeg); }

}  // namespace ovri
