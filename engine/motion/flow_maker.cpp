// The flow-based maker: DIS optical flow on the reduced luma both ways, in-between
// pictures warped from both neighbours along it and blended by time and visibility.
#include "engine/motion/flow_maker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace ovri {

namespace {

// ---- the trust thresholds (reduced luma, 8-bit levels) ----
// A pixel matches its partner when the brightness-centred residual after following the
// flow is at most this: well above noise and compression error on a reduced picture,
// well below the difference between two unrelated textures.
constexpr float kMatchLevel = 20.0f;
// A scene cut: following the flow leaves a large residual (mean, brightness-centred,
// above kCutResidual levels) that is most of the plain difference (above kCutShare of
// it): the flow explains next to nothing of the change, nothing corresponds. Motion,
// even fast, leaves a residual of a few levels, a small share of the plain difference;
// a fade or a flash changes the brightness, which the centring takes out.
constexpr double kCutResidual = 12.0;
constexpr double kCutShare = 0.6;
// Less than this share matched: the flow cannot be trusted (very fast or blurred motion,
// heavy noise, a dissolve); the frames are cross-faded.
constexpr double kMotionMatched = 0.75;
// A mean luma jump of more than this between neighbours is a fade or a flash: cross-faded.
// A normal 30 fps pan changes the mean by a few levels.
constexpr double kFlashJump = 12.0;
// Below this reduced size DIS has too few pyramid levels to mean anything.
constexpr int kMinFlowSide = 16;
// The narrowest finest level of the flow pyramid (see study).
constexpr int kFinestWidth = 160;

cv::Mat plane_mat(const Picture& p, int plane) {
    return cv::Mat(p.plane_height(plane), p.plane_width(plane), CV_8UC1, const_cast<std::uint8_t*>(p.plane(plane)));
}

// The thread's DIS object for a preset, with the refinement asked for (-1: the preset's own).
cv::DISOpticalFlow& dis_for(int preset, int refinement) {
    struct Kept {
        cv::Ptr<cv::DISOpticalFlow> flow;
        int own_refinement = 0;
    };
    thread_local std::array<Kept, 3> kept;
    auto& k = kept[static_cast<std::size_t>(std::clamp(preset, 0, 2))];
    if (!k.flow) {
        k.flow = cv::DISOpticalFlow::create(std::clamp(preset, 0, 2));
        k.own_refinement = k.flow->getVariationalRefinementIterations();
    }
    k.flow->setVariationalRefinementIterations(refinement >= 0 ? refinement : k.own_refinement);
    return *k.flow;
}

// The pixel grid (x, y) of a size, CV_32FC2, kept per thread for the few sizes in use.
const cv::Mat& grid(cv::Size size) {
    thread_local std::vector<cv::Mat> grids;
    for (const auto& g : grids)
        if (g.size() == size) return g;
    if (grids.size() >= 6) grids.erase(grids.begin());
    cv::Mat g(size, CV_32FC2);
    for (int y = 0; y < size.height; ++y) {
        auto* row = g.ptr<cv::Vec2f>(y);
        for (int x = 0; x < size.width; ++x) row[x] = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
    }
    grids.push_back(g);
    return grids.back();
}

// Bilinear sample of a CV_32FC2 (cn 2) or CV_32FC1 (cn 1) field, clamped to its edge,
// into out[0..cn). Inlined: the in-between loop calls it ten times a reduced pixel.
template <int cn>
[[gnu::always_inline]] inline void sample_into(const cv::Mat& f, float x, float y, float* out) {
    x = std::min(std::max(x, 0.0f), static_cast<float>(f.cols - 1));
    y = std::min(std::max(y, 0.0f), static_cast<float>(f.rows - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = x0 + 1 < f.cols ? x0 + 1 : x0, y1 = y0 + 1 < f.rows ? y0 + 1 : y0;
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float* r0 = reinterpret_cast<const float*>(f.data + f.step[0] * static_cast<std::size_t>(y0));
    const float* r1 = reinterpret_cast<const float*>(f.data + f.step[0] * static_cast<std::size_t>(y1));
    for (int c = 0; c < cn; ++c) {
        const float top = r0[x0 * cn + c] * (1 - fx) + r0[x1 * cn + c] * fx;
        const float bottom = r1[x0 * cn + c] * (1 - fx) + r1[x1 * cn + c] * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
}

template <typename T>
[[gnu::always_inline]] inline T sample(const cv::Mat& f, float x, float y) {
    if constexpr (std::is_same_v<T, float>) {
        float v;
        sample_into<1>(f, x, y, &v);
        return v;
    } else {
        cv::Vec2f v;
        sample_into<2>(f, x, y, v.val);
        return v;
    }
}

// e^x for x <= 0, inlined: 2^(x log2 e) from the exponent bits and a polynomial for the
// fraction (relative error below 1e-4, far below what these weights need). The library's
// expf is a call the per-pixel loops below cannot inline, three a reduced pixel.
[[gnu::always_inline]] inline float exp_neg(float x) {
    const float k = std::max(x, -80.0f) * 1.44269504f;
    int i = static_cast<int>(k);
    if (static_cast<float>(i) > k) --i;
    const float f = k - static_cast<float>(i);
    const float p =
        1.0f + f * (0.693147182f + f * (0.240226507f + f * (0.0555041087f + f * (0.00961812911f + f * 0.00133335581f))));
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(i + 127) << 23);
}

// Share of pixels of `a` matched in `b` along `flow`, brightness-centred; and the mean residual.
void match_along(const cv::Mat& a, const cv::Mat& b, const cv::Mat& flow, double mean_a, double mean_b,
                 double& matched, double& residual) {
    cv::Mat map = grid(a.size()) + flow;
    cv::Mat warped;
    cv::remap(b, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const float shift = static_cast<float>(mean_b - mean_a);
    std::size_t counted = 0, good = 0;
    double sum = 0;
    for (int y = 0; y < a.rows; ++y) {
        const auto* pa = a.ptr<std::uint8_t>(y);
        const auto* pw = warped.ptr<std::uint8_t>(y);
        const auto* m = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < a.cols; ++x) {
            // Pixels that leave the frame are neither matched nor mismatched.
            if (m[x][0] < 0 || m[x][1] < 0 || m[x][0] > static_cast<float>(a.cols - 1) ||
                m[x][1] > static_cast<float>(a.rows - 1))
                continue;
            const float r = std::abs(static_cast<float>(pw[x]) - static_cast<float>(pa[x]) - shift);
            ++counted;
            sum += r;
            if (r <= kMatchLevel) ++good;
        }
    }
    // A pair where nearly everything leaves the frame has not been matched.
    const double share = static_cast<double>(counted) / static_cast<double>(a.total());
    matched = counted ? static_cast<double>(good) / static_cast<double>(counted) * std::min(1.0, share * 2) : 0;
    residual = counted ? sum / static_cast<double>(counted) : 255;
}

// Where cv::resize (INTER_LINEAR) takes output index i from when scaling n source
// samples to m: the lower source index and the weight of the upper one.
struct Tap {
    int lo, hi;
    float f;
};

std::vector<Tap> taps(int m, int n) {
    std::vector<Tap> t(static_cast<std::size_t>(m));
    const double scale = 1.0 / (static_cast<double>(m) / n);
    for (int i = 0; i < m; ++i) {
        const float s = static_cast<float>((i + 0.5) * scale - 0.5);
        int lo = static_cast<int>(std::floor(s));
        float f = s - static_cast<float>(lo);
        if (lo < 0) lo = 0, f = 0;
        if (lo >= n - 1) lo = n - 1, f = 0;
        t[static_cast<std::size_t>(i)] = {lo, std::min(lo + 1, n - 1), f};
    }
    return t;
}

// One reduced row of the fields at a plane's width (in the plane's pixels): a's and b's
// displacement and a's weight, each its own array so that a row interpolates in vectors.
struct WideRow {
    int row = -1;
    std::vector<float> ax, ay, bx, by, w;
};

void widen(const cv::Mat& disp_a, const cv::Mat& disp_b, const cv::Mat& alpha, int r, const std::vector<Tap>& across,
           float sx, float sy, WideRow& out) {
    const std::size_t n = across.size();
    for (auto* v : {&out.ax, &out.ay, &out.bx, &out.by, &out.w}) v->resize(n);
    const auto* da = disp_a.ptr<cv::Vec2f>(r);
    const auto* db = disp_b.ptr<cv::Vec2f>(r);
    const float* al = alpha.ptr<float>(r);
    for (std::size_t x = 0; x < n; ++x) {
        const Tap& t = across[x];
        const float f = t.f, g = 1 - f;
        out.ax[x] = (da[t.lo][0] * g + da[t.hi][0] * f) * sx;
        out.ay[x] = (da[t.lo][1] * g + da[t.hi][1] * f) * sy;
        out.bx[x] = (db[t.lo][0] * g + db[t.hi][0] * f) * sx;
        out.by[x] = (db[t.lo][1] * g + db[t.hi][1] * f) * sy;
        out.w[x] = al[t.lo] * g + al[t.hi] * f;
    }
    out.row = r;
}

// A plane of the pair and its geometry.
struct PlaneRef {
    const std::uint8_t* a;
    const std::uint8_t* b;
    std::uint8_t* out;
    int w, h;  // stride == w
};

// Bilinear sample of an 8-bit plane, edges repeated (clamping the position is the same).
inline float pixel_at(const std::uint8_t* plane, int w, int h, float x, float y) {
    x = std::clamp(x, 0.0f, static_cast<float>(w - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(h - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const int dx = x0 + 1 < w ? 1 : 0;
    const std::size_t dy = y0 + 1 < h ? static_cast<std::size_t>(w) : 0;
    const std::uint8_t* p = plane + static_cast<std::size_t>(y0) * static_cast<std::size_t>(w) + x0;
    const float top = static_cast<float>(p[0]) + fx * static_cast<float>(p[dx] - p[0]);
    const float bottom = static_cast<float>(p[dy]) + fx * static_cast<float>(p[dy + dx] - p[dy]);
    return top + fy * (bottom - top);
}

// Output row y from column x on: the fields between reduced rows lo and hi (weight f of
// hi), both frames sampled there and blended.
void warp_row_plain(const PlaneRef& p, int y, int x, const WideRow& lo, const WideRow& hi, float f) {
    const float fy = static_cast<float>(y);
    std::uint8_t* o = p.out + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.w);
    const auto mix = [f](const std::vector<float>& l, const std::vector<float>& h, int i) {
        return l[static_cast<std::size_t>(i)] + f * (h[static_cast<std::size_t>(i)] - l[static_cast<std::size_t>(i)]);
    };
    for (; x < p.w; ++x) {
        const float fx = static_cast<float>(x);
        const float va = pixel_at(p.a, p.w, p.h, fx + mix(lo.ax, hi.ax, x), fy + mix(lo.ay, hi.ay, x));
        const float vb = pixel_at(p.b, p.w, p.h, fx + mix(lo.bx, hi.bx, x), fy + mix(lo.by, hi.by, x));
        o[x] = static_cast<std::uint8_t>(vb + mix(lo.w, hi.w, x) * (va - vb) + 0.5f);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define OVRI_WARP_AVX2 1
// Eight bytes from q on, as floats.
__attribute__((target("avx2,fma"))) inline __m256 bytes8(const std::uint8_t* q) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))));
}

// Eight bilinear samples by gathers: the row above from the sample's own byte, the row
// below from two bytes before (so no read passes the plane's last byte).
__attribute__((target("avx2,fma"))) inline __m256 pixels_at(const std::uint8_t* plane, int w, int h, __m256 x,
                                                              __m256 y) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(static_cast<float>(w - 1)));
    y = _mm256_min_ps(_mm256_max_ps(y, _mm256_setzero_ps()), _mm256_set1_ps(static_cast<float>(h - 1)));
    const __m256i x0 = _mm256_min_epi32(_mm256_cvttps_epi32(x), _mm256_set1_epi32(w - 2));
    const __m256i y0 = _mm256_min_epi32(_mm256_cvttps_epi32(y), _mm256_set1_epi32(h - 2));
    const __m256 fx = _mm256_sub_ps(x, _mm256_cvtepi32_ps(x0));
    const __m256 fy = _mm256_sub_ps(y, _mm256_cvtepi32_ps(y0));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(w)), x0);
    __m256 p00, p01, p10, p11;
    const int first = _mm256_cvtsi256_si32(at);
    const __m256i in_a_row = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(at, in_a_row)) == -1) {
        // Eight neighbouring pixels of one row (a pan, a still part): plain loads, much
        // cheaper than gathers. The last lane's lower right byte is inside the plane, so
        // every byte read is.
        const std::uint8_t* p = plane + first;
        p00 = bytes8(p);
        p01 = bytes8(p + 1);
        p10 = bytes8(p + w);
        p11 = bytes8(p + w + 1);
    } else {
        const auto* base = reinterpret_cast<const int*>(plane);
        const __m256i up = _mm256_i32gather_epi32(base, at, 1);
        const __m256i down = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, _mm256_set1_epi32(w - 2)), 1);
        const __m256i byte = _mm256_set1_epi32(0xff);
        p00 = _mm256_cvtepi32_ps(_mm256_and_si256(up, byte));
        p01 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(up, 8), byte));
        p10 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(down, 16), byte));
        p11 = _mm256_cvtepi32_ps(_mm256_srli_epi32(down, 24));
    }
    const __m256 top = _mm256_fmadd_ps(fx, _mm256_sub_ps(p01, p00), p00);
    const __m256 bottom = _mm256_fmadd_ps(fx, _mm256_sub_ps(p11, p10), p10);
    return _mm256_fmadd_ps(fy, _mm256_sub_ps(bottom, top), top);
}

__attribute__((target("avx2,fma"))) inline __m256 mix8(const std::vector<float>& l, const std::vector<float>& h, int x,
                                                         __m256 f) {
    const __m256 lv = _mm256_loadu_ps(l.data() + x);
    return _mm256_fmadd_ps(f, _mm256_sub_ps(_mm256_loadu_ps(h.data() + x), lv), lv);
}

// warp_row_plain eight pixels at a time from column x; returns the column it stopped at.
__attribute__((target("avx2,fma"))) int warp_row_avx2(const PlaneRef& p, int y, int x, const WideRow& lo,
                                                      const WideRow& hi, float f) {
    if (p.w < 2 || p.h < 2) return x;
    const __m256 vf = _mm256_set1_ps(f), fy = _mm256_set1_ps(static_cast<float>(y));
    const __m256 ramp = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), half = _mm256_set1_ps(0.5f);
    std::uint8_t* o = p.out + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.w);
    for (; x + 8 <= p.w; x += 8) {
        const __m256 fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), ramp);
        const __m256 va = pixels_at(p.a, p.w, p.h, _mm256_add_ps(fx, mix8(lo.ax, hi.ax, x, vf)), _mm256_add_ps(fy, mix8(lo.ay, hi.ay, x, vf)));
        const __m256 vb = pixels_at(p.b, p.w, p.h, _mm256_add_ps(fx, mix8(lo.bx, hi.bx, x, vf)), _mm256_add_ps(fy, mix8(lo.by, hi.by, x, vf)));
        const __m256 v = _mm256_add_ps(_mm256_fmadd_ps(mix8(lo.w, hi.w, x, vf), _mm256_sub_ps(va, vb), vb), half);
        const __m256i i = _mm256_cvttps_epi32(v);
        const __m128i s = _mm_packs_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(s, s));
    }
    return x;
}

// GCC 12's AVX-512 headers warn about their own undefined start values once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen bytes from q on, as floats.
__attribute__((target("avx512f,avx2,fma"))) inline __m512 bytes16(const std::uint8_t* q) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))));
}

// Where sixteen bilinear samples of a plane read (positions clamped as pixels_at does):
// the same for every plane of one size.
struct Reads16 {
    __m512i at;     // the upper-left byte
    __m512 fx, fy;  // the weights of the right and the lower neighbours
    int in_a_row;   // where the sixteen are neighbours in one row, the first one's byte; else -1
};

__attribute__((target("avx512f,avx2,fma"))) inline Reads16 reads16(int w, int h, __m512 x, __m512 y) {
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(static_cast<float>(w - 1)));
    y = _mm512_min_ps(_mm512_max_ps(y, _mm512_setzero_ps()), _mm512_set1_ps(static_cast<float>(h - 1)));
    const __m512i x0 = _mm512_min_epi32(_mm512_cvttps_epi32(x), _mm512_set1_epi32(w - 2));
    const __m512i y0 = _mm512_min_epi32(_mm512_cvttps_epi32(y), _mm512_set1_epi32(h - 2));
    const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(y0, _mm512_set1_epi32(w)), x0);
    const int first = _mm_cvtsi128_si32(_mm512_castsi512_si128(at));
    const __m512i in_a_row = _mm512_add_epi32(_mm512_set1_epi32(first),
                                              _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return {at, _mm512_sub_ps(x, _mm512_cvtepi32_ps(x0)), _mm512_sub_ps(y, _mm512_cvtepi32_ps(y0)),
            _mm512_cmpeq_epi32_mask(at, in_a_row) == 0xffff ? first : -1};
}

// pixels_at sixteen at a time (the same reads, the same rounding).
__attribute__((target("avx512f,avx2,fma"))) inline __m512 pixels_at16(const std::uint8_t* plane, int w,
                                                                       const Reads16& r) {
    __m512 p00, p01, p10, p11;
    if (r.in_a_row >= 0) {
        // Neighbours in one row (a pan, a still part): plain loads, much cheaper than
        // gathers. The last lane's lower right byte is inside the plane, so every byte
        // read is.
        const std::uint8_t* p = plane + r.in_a_row;
        p00 = bytes16(p);
        p01 = bytes16(p + 1);
        p10 = bytes16(p + w);
        p11 = bytes16(p + w + 1);
    } else {
        const __m512i up = _mm512_i32gather_epi32(r.at, plane, 1);
        const __m512i down = _mm512_i32gather_epi32(_mm512_add_epi32(r.at, _mm512_set1_epi32(w - 2)), plane, 1);
        const __m512i byte = _mm512_set1_epi32(0xff);
        p00 = _mm512_cvtepi32_ps(_mm512_and_si512(up, byte));
        p01 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(up, 8), byte));
        p10 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(down, 16), byte));
        p11 = _mm512_cvtepi32_ps(_mm512_srli_epi32(down, 24));
    }
    const __m512 top = _mm512_fmadd_ps(r.fx, _mm512_sub_ps(p01, p00), p00);
    const __m512 bottom = _mm512_fmadd_ps(r.fx, _mm512_sub_ps(p11, p10), p10);
    return _mm512_fmadd_ps(r.fy, _mm512_sub_ps(bottom, top), top);
}

__attribute__((target("avx512f,avx2,fma"))) inline __m512 mix16(const std::vector<float>& l,
                                                                 const std::vector<float>& h, int x, __m512 f) {
    const __m512 lv = _mm512_loadu_ps(l.data() + x);
    return _mm512_fmadd_ps(f, _mm512_sub_ps(_mm512_loadu_ps(h.data() + x), lv), lv);
}

// warp_row_plain sixteen pixels at a time on every plane (all of one size: Y alone, or U
// and V, which share the positions, found once); returns the column it stopped at.
__attribute__((target("avx512f,avx2,fma"))) int warp_row_avx512(const std::vector<PlaneRef>& planes, int y,
                                                                 const WideRow& lo, const WideRow& hi, float f) {
    const int w = planes[0].w, h = planes[0].h;
    if (w < 2 || h < 2) return 0;
    const __m512 vf = _mm512_set1_ps(f), fy = _mm512_set1_ps(static_cast<float>(y));
    const __m512 ramp = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 half = _mm512_set1_ps(0.5f);
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m512 fx = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(x)), ramp);
        const Reads16 ra = reads16(w, h, _mm512_add_ps(fx, mix16(lo.ax, hi.ax, x, vf)),
                                   _mm512_add_ps(fy, mix16(lo.ay, hi.ay, x, vf)));
        const Reads16 rb = reads16(w, h, _mm512_add_ps(fx, mix16(lo.bx, hi.bx, x, vf)),
                                   _mm512_add_ps(fy, mix16(lo.by, hi.by, x, vf)));
        const __m512 weight = mix16(lo.w, hi.w, x, vf);
        for (const PlaneRef& p : planes) {
            const __m512 va = pixels_at16(p.a, w, ra), vb = pixels_at16(p.b, w, rb);
            const __m512 v = _mm512_add_ps(_mm512_fmadd_ps(weight, _mm512_sub_ps(va, vb), vb), half);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p.out + row + static_cast<std::size_t>(x)),
                             _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v)));
        }
    }
    return x;
}
#pragma GCC diagnostic pop
#endif

// Planes of one size (Y, or U and V sharing their positions), a row at a time: the
// displacements (reduced pixels) and a's weight interpolated from the reduced fields as
// cv::resize would, both frames sampled there and blended, in one pass. Nothing
// plane-sized is built: full-size float maps cost more in memory traffic and page faults
// than the warp, and cv::remap's 8-bit path is slower than these gathers.
void warp_planes(const std::vector<PlaneRef>& planes, const cv::Mat& disp_a, const cv::Mat& disp_b,
                 const cv::Mat& alpha) {
    const cv::Size ss = disp_a.size();
    const int pw = planes[0].w, ph = planes[0].h;
    const float sx = static_cast<float>(pw) / static_cast<float>(ss.width);
    const float sy = static_cast<float>(ph) / static_cast<float>(ss.height);
    const std::vector<Tap> across = taps(pw, ss.width), down = taps(ph, ss.height);
    thread_local std::array<WideRow, 2> rows;
    rows[0].row = rows[1].row = -1;
    // The reduced row r at this width, from the two kept (the rows only move down).
    const auto wide = [&](int r, const WideRow* keep) -> const WideRow& {
        for (auto& k : rows)
            if (k.row == r && k.w.size() == across.size()) return k;
        WideRow& slot = &rows[0] == keep ? rows[1] : rows[0];
        widen(disp_a, disp_b, alpha, r, across, sx, sy, slot);
        return slot;
    };
#ifdef OVRI_WARP_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
#endif
    for (int y = 0; y < ph; ++y) {
        const Tap& v = down[static_cast<std::size_t>(y)];
        const WideRow& lo = wide(v.lo, nullptr);
        const WideRow& hi = wide(v.hi, &lo);
        int from = 0;
#ifdef OVRI_WARP_AVX2
        if (avx512) from = warp_row_avx512(planes, y, lo, hi, v.f);
#endif
        for (const PlaneRef& p : planes) {
            int x = from;
#ifdef OVRI_WARP_AVX2
            if (avx2) x = warp_row_avx2(p, y, x, lo, hi, v.f);
#endif
            warp_row_plain(p, y, x, lo, hi, v.f);
        }
    }
}

#ifdef OVRI_WARP_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// sample_into<cn> at sixteen positions: channel c of the bilinear sample into out[c].
template <int cn>
__attribute__((target("avx512f,avx2,fma"))) inline void sample16(const cv::Mat& f, __m512 x, __m512 y, __m512* out) {
    const int last_x = f.cols - 1, last_y = f.rows - 1;
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(static_cast<float>(last_x)));
    y = _mm512_min_ps(_mm512_max_ps(y, _mm512_setzero_ps()), _mm512_set1_ps(static_cast<float>(last_y)));
    const __m512i x0 = _mm512_cvttps_epi32(x), y0 = _mm512_cvttps_epi32(y);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i x1 = _mm512_min_epi32(_mm512_add_epi32(x0, one), _mm512_set1_epi32(last_x));
    const __m512i y1 = _mm512_min_epi32(_mm512_add_epi32(y0, one), _mm512_set1_epi32(last_y));
    const __m512 fx = _mm512_sub_ps(x, _mm512_cvtepi32_ps(x0)), fy = _mm512_sub_ps(y, _mm512_cvtepi32_ps(y0));
    const __m512 gx = _mm512_sub_ps(_mm512_set1_ps(1), fx), gy = _mm512_sub_ps(_mm512_set1_ps(1), fy);
    const __m512i stride = _mm512_set1_epi32(static_cast<int>(f.step[0] / sizeof(float)));
    const __m512i r0 = _mm512_mullo_epi32(y0, stride), r1 = _mm512_mullo_epi32(y1, stride);
    const __m512i c0 = _mm512_mullo_epi32(x0, _mm512_set1_epi32(cn)), c1 = _mm512_mullo_epi32(x1, _mm512_set1_epi32(cn));
    const auto* base = reinterpret_cast<const float*>(f.data);
    for (int c = 0; c < cn; ++c) {
        const __m512i k = _mm512_set1_epi32(c);
        const __m512 v00 = _mm512_i32gather_ps(_mm512_add_epi32(_mm512_add_epi32(r0, c0), k), base, 4);
        const __m512 v01 = _mm512_i32gather_ps(_mm512_add_epi32(_mm512_add_epi32(r0, c1), k), base, 4);
        const __m512 v10 = _mm512_i32gather_ps(_mm512_add_epi32(_mm512_add_epi32(r1, c0), k), base, 4);
        const __m512 v11 = _mm512_i32gather_ps(_mm512_add_epi32(_mm512_add_epi32(r1, c1), k), base, 4);
        const __m512 top = _mm512_add_ps(_mm512_mul_ps(v00, gx), _mm512_mul_ps(v01, fx));
        const __m512 bottom = _mm512_add_ps(_mm512_mul_ps(v10, gx), _mm512_mul_ps(v11, fx));
        out[c] = _mm512_add_ps(_mm512_mul_ps(top, gy), _mm512_mul_ps(bottom, fy));
    }
}

// exp_neg at sixteen values.
__attribute__((target("avx512f,avx2,fma"))) inline __m512 exp_neg16(__m512 x) {
    const __m512 k = _mm512_mul_ps(_mm512_max_ps(x, _mm512_set1_ps(-80.0f)), _mm512_set1_ps(1.44269504f));
    __m512i i = _mm512_cvttps_epi32(k);
    i = _mm512_mask_sub_epi32(i, _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(i), k, _CMP_GT_OQ), i, _mm512_set1_epi32(1));
    const __m512 f = _mm512_sub_ps(k, _mm512_cvtepi32_ps(i));
    __m512 p = _mm512_add_ps(_mm512_set1_ps(0.00961812911f), _mm512_mul_ps(f, _mm512_set1_ps(0.00133335581f)));
    p = _mm512_add_ps(_mm512_set1_ps(0.0555041087f), _mm512_mul_ps(f, p));
    p = _mm512_add_ps(_mm512_set1_ps(0.240226507f), _mm512_mul_ps(f, p));
    p = _mm512_add_ps(_mm512_set1_ps(0.693147182f), _mm512_mul_ps(f, p));
    p = _mm512_add_ps(_mm512_set1_ps(1.0f), _mm512_mul_ps(f, p));
    const __m512i bits = _mm512_slli_epi32(_mm512_add_epi32(i, _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(p, _mm512_castsi512_ps(bits));
}

// From the position p = x - t*flow(p) at row fy, two fixed-point steps and a last one into
// n; returns how well it settled, exp(-|n - p|^2 / 2).
__attribute__((target("avx512f,avx2,fma"))) inline __m512 follow16(const cv::Mat& flow, __m512 t, __m512 fx,
                                                                    __m512 fy, __m512 p0, __m512 p1, __m512* n) {
    __m512 g[2];
    for (int k = 0; k < 2; ++k) {
        sample16<2>(flow, p0, p1, g);
        p0 = _mm512_sub_ps(fx, _mm512_mul_ps(t, g[0]));
        p1 = _mm512_sub_ps(fy, _mm512_mul_ps(t, g[1]));
    }
    sample16<2>(flow, p0, p1, g);
    n[0] = _mm512_sub_ps(fx, _mm512_mul_ps(t, g[0]));
    n[1] = _mm512_sub_ps(fy, _mm512_mul_ps(t, g[1]));
    const __m512 e0 = _mm512_sub_ps(n[0], p0), e1 = _mm512_sub_ps(n[1], p1);
    const __m512 sq = _mm512_add_ps(_mm512_mul_ps(e0, e0), _mm512_mul_ps(e1, e1));
    const __m512 negative = _mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(sq), _mm512_set1_epi32(static_cast<int>(0x80000000u))));
    return exp_neg16(_mm512_mul_ps(negative, _mm512_set1_ps(0.5f)));
}

// One frame's weight at n: its time weight t, how well it settled, whether n lies in the
// frame, and how surely the other frame sees it.
__attribute__((target("avx512f,avx2,fma"))) inline __m512 weight16(__m512 t, __m512 settle, const __m512* n,
                                                                    const cv::Mat& seen) {
    const __m512 edge = _mm512_set1_ps(-0.5f);
    const __m512 right = _mm512_set1_ps(static_cast<float>(seen.cols) - 0.5f);
    const __m512 bottom = _mm512_set1_ps(static_cast<float>(seen.rows) - 0.5f);
    const __mmask16 inside = _mm512_cmp_ps_mask(n[0], edge, _CMP_GE_OQ) & _mm512_cmp_ps_mask(n[1], edge, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(n[0], right, _CMP_LE_OQ) & _mm512_cmp_ps_mask(n[1], bottom, _CMP_LE_OQ);
    __m512 sure;
    sample16<1>(seen, n[0], n[1], &sure);
    const __m512 small = _mm512_set1_ps(0.02f);
    return _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(t, settle), _mm512_mask_blend_ps(inside, small, _mm512_set1_ps(1.0f))),
                         _mm512_add_ps(small, sure));
}

// The positions in a and b and a's weight (make's per-pixel loop) for row y, sixteen
// reduced pixels at a time; returns the column it stopped at.
__attribute__((target("avx512f,avx2,fma"))) int field_row_avx512(const cv::Mat& forward, const cv::Mat& backward,
                                                                  const cv::Mat& seen_a, const cv::Mat& seen_b,
                                                                  float ta, float tb, int y, float* da, float* db,
                                                                  float* al) {
    const int w = forward.cols;
    const auto* fa = forward.ptr<float>(y);
    const auto* fb = backward.ptr<float>(y);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const __m512 vta = _mm512_set1_ps(ta), vtb = _mm512_set1_ps(tb), fy = _mm512_set1_ps(static_cast<float>(y));
    const __m512 ramp = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m512 fx = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(x)), ramp);
        const __m512 a_lo = _mm512_loadu_ps(fa + 2 * x), a_hi = _mm512_loadu_ps(fa + 2 * x + 16);
        const __m512 b_lo = _mm512_loadu_ps(fb + 2 * x), b_hi = _mm512_loadu_ps(fb + 2 * x + 16);
        __m512 na[2], nb[2];
        const __m512 settle_a =
            follow16(forward, vta, fx, fy, _mm512_sub_ps(fx, _mm512_mul_ps(vta, _mm512_permutex2var_ps(a_lo, even, a_hi))),
                   _mm512_sub_ps(fy, _mm512_mul_ps(vta, _mm512_permutex2var_ps(a_lo, odd, a_hi))), na);
        const __m512 settle_b =
            follow16(backward, vtb, fx, fy, _mm512_sub_ps(fx, _mm512_mul_ps(vtb, _mm512_permutex2var_ps(b_lo, even, b_hi))),
                   _mm512_sub_ps(fy, _mm512_mul_ps(vtb, _mm512_permutex2var_ps(b_lo, odd, b_hi))), nb);
        const __m512 wa = weight16(vtb, settle_a, na, seen_a), wb = weight16(vta, settle_b, nb, seen_b);
        const __m512 sum = _mm512_add_ps(wa, wb);
        _mm512_storeu_ps(al + x, _mm512_mask_blend_ps(_mm512_cmp_ps_mask(sum, _mm512_set1_ps(1e-6f), _CMP_GT_OQ),
                                                      vtb, _mm512_div_ps(wa, sum)));
        const __m512 ax = _mm512_sub_ps(na[0], fx), ay = _mm512_sub_ps(na[1], fy);
        const __m512 bx = _mm512_sub_ps(nb[0], fx), by = _mm512_sub_ps(nb[1], fy);
        _mm512_storeu_ps(da + 2 * x, _mm512_permutex2var_ps(ax, low, ay));
        _mm512_storeu_ps(da + 2 * x + 16, _mm512_permutex2var_ps(ax, high, ay));
        _mm512_storeu_ps(db + 2 * x, _mm512_permutex2var_ps(bx, low, by));
        _mm512_storeu_ps(db + 2 * x + 16, _mm512_permutex2var_ps(bx, high, by));
    }
    return x;
}
#pragma GCC diagnostic pop
#endif

#ifdef OVRI_WARP_AVX2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// visibility's row y sixteen pixels at a time; returns the column it stopped at.
__attribute__((target("avx512f,avx2,fma"))) int visibility_row_avx512(const cv::Mat& there, const cv::Mat& back, int y,
                                                                       float* out) {
    const auto* f = there.ptr<float>(y);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512 ramp = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 fy = _mm512_set1_ps(static_cast<float>(y)), edge = _mm512_set1_ps(-0.5f);
    const __m512 right = _mm512_set1_ps(static_cast<float>(there.cols) - 0.5f);
    const __m512 bottom = _mm512_set1_ps(static_cast<float>(there.rows) - 0.5f);
    int x = 0;
    for (; x + 16 <= there.cols; x += 16) {
        const __m512 lo = _mm512_loadu_ps(f + 2 * x), hi = _mm512_loadu_ps(f + 2 * x + 16);
        const __m512 f0 = _mm512_permutex2var_ps(lo, even, hi), f1 = _mm512_permutex2var_ps(lo, odd, hi);
        const __m512 tx = _mm512_add_ps(_mm512_add_ps(_mm512_set1_ps(static_cast<float>(x)), ramp), f0);
        const __m512 ty = _mm512_add_ps(fy, f1);
        __m512 g[2];
        sample16<2>(back, tx, ty, g);
        const __m512 e0 = _mm512_add_ps(f0, g[0]), e1 = _mm512_add_ps(f1, g[1]);
        const __m512 sq = _mm512_add_ps(_mm512_mul_ps(e0, e0), _mm512_mul_ps(e1, e1));
        const __m512 negative = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(sq), _mm512_set1_epi32(static_cast<int>(0x80000000u))));
        const __mmask16 inside = _mm512_cmp_ps_mask(tx, edge, _CMP_GE_OQ) & _mm512_cmp_ps_mask(ty, edge, _CMP_GE_OQ) &
                                 _mm512_cmp_ps_mask(tx, right, _CMP_LE_OQ) & _mm512_cmp_ps_mask(ty, bottom, _CMP_LE_OQ);
        _mm512_storeu_ps(out + x, _mm512_mask_blend_ps(inside, _mm512_set1_ps(1.0f),
                                                       exp_neg16(_mm512_mul_ps(negative, _mm512_set1_ps(0.125f)))));
    }
    return x;
}
#pragma GCC diagnostic pop
#endif

// How well each pixel of `from` is seen in `to` along the flow from->to: 1 where the
// way back (to->from) returns to the pixel, falling off as they disagree (0.37 at 2.8
// reduced px); a pixel that leaves the frame is not contradicted (1).
cv::Mat visibility(const cv::Mat& there, const cv::Mat& back) {
    cv::Mat v(there.size(), CV_32F);
    for (int y = 0; y < there.rows; ++y) {
        const auto* f = there.ptr<cv::Vec2f>(y);
        auto* out = v.ptr<float>(y);
        int x = 0;
#ifdef OVRI_WARP_AVX2
        static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
                                   __builtin_cpu_supports("fma");
        if (avx512) x = visibility_row_avx512(there, back, y, out);
#endif
        for (; x < there.cols; ++x) {
            const float tx = static_cast<float>(x) + f[x][0], ty = static_cast<float>(y) + f[x][1];
            const cv::Vec2f e = f[x] + sample<cv::Vec2f>(back, tx, ty);
            const bool inside = tx >= -0.5f && ty >= -0.5f && tx <= static_cast<float>(there.cols) - 0.5f &&
                                ty <= static_cast<float>(there.rows) - 0.5f;
            out[x] = inside ? exp_neg(-(e[0] * e[0] + e[1] * e[1]) * 0.125f) : 1.0f;
        }
    }
    return v;
}

struct FlowPair final : FlowStudy {
    cv::Mat seen_a, seen_b;  // visibility of a's pixels in b and of b's in a (reduced size)
};

class FlowMaker final : public InBetweenMaker {
public:
    explicit FlowMaker(const FlowSettings& s) : settings_(s) {}

    std::unique_ptr<PairStudy> study(const Picture& a, const Picture& b) const override {
        return study_prepared(a, nullptr, b, nullptr);
    }

    std::shared_ptr<const FrameStudy> prepare(const Picture& p) const override {
        auto r = std::make_shared<ReducedLuma>();
        r->luma = reduced_luma(p);
        return r;
    }

    std::unique_ptr<PairStudy> study_prepared(const Picture& a, const FrameStudy* fa, const Picture& b,
                                              const FrameStudy* fb) const override {
        auto s = std::make_unique<FlowPair>();
        const cv::Mat sa = prepared_luma(a, fa), sb = prepared_luma(b, fb);
        if (sa.empty() || sb.empty() || sa.size() != sb.size()) {
            s->kind = PairKind::blend;
            return s;
        }
        const int sw = sa.cols;
        // The preset's own finest level (a quarter of the reduced size for fast) leaves a
        // small picture with too coarse a flow: the finest level is kept at least
        // kFinestWidth wide (which costs little on a picture that small).
        auto& dis = dis_for(settings_.preset, settings_.refinement);
        const int preset_finest = settings_.preset >= 2 ? 1 : 2;
        int finest = 0;
        while (finest < preset_finest && (sw >> (finest + 1)) >= kFinestWidth) ++finest;
        dis.setFinestScale(finest);
        dis.calc(sa, sb, s->forward);
        dis.calc(sb, sa, s->backward);

        const double mean_a = cv::mean(sa)[0], mean_b = cv::mean(sb)[0];
        double mf = 0, mb = 0, rf = 0, rb = 0;
        match_along(sa, sb, s->forward, mean_a, mean_b, mf, rf);
        match_along(sb, sa, s->backward, mean_b, mean_a, mb, rb);
        cv::Mat diff;
        cv::subtract(sa, sb, diff, cv::noArray(), CV_16S);
        diff = cv::abs(diff - (mean_a - mean_b));
        s->matched = std::min(mf, mb);
        s->residual = (rf + rb) / 2;
        s->plain_diff = cv::mean(diff)[0];
        s->mean_jump = std::abs(mean_a - mean_b);

        if (s->residual > kCutResidual && s->residual > kCutShare * s->plain_diff)
            s->kind = PairKind::cut;
        else if (s->mean_jump > kFlashJump || s->matched < kMotionMatched)
            s->kind = PairKind::blend;
        else
            s->kind = PairKind::motion;
        if (std::getenv("OVRI_MOTION_DEBUG"))
            std::fprintf(stderr, "study: matched %.3f (%.3f/%.3f) residual %.2f plain %.2f jump %.2f -> %d\n", s->matched,
                         mf, mb, s->residual, s->plain_diff, s->mean_jump, static_cast<int>(s->kind));
        if (s->kind == PairKind::motion) {
            s->seen_a = visibility(s->forward, s->backward);
            s->seen_b = visibility(s->backward, s->forward);
        }
        return s;
    }

    void make(const Picture& a, const Picture& b, const PairStudy& study, double t, Picture& out) const override {
        const auto* s = dynamic_cast<const FlowPair*>(&study);
        if (study.kind == PairKind::cut) return repeat_nearer(a, b, t, out);
        if (study.kind == PairKind::blend || !s || s->forward.empty()) return blend_pictures(a, b, t, out);

        // At the reduced size: where the content at x (moment t) sits in a and in b, and
        // how much to trust each. The position in a solves p = x - t*F_ab(p) (the pixel
        // of a that reaches x at t), found by fixed-point steps; likewise in b with F_ba.
        // A step that does not settle means no pixel of that frame reaches x (x is
        // hidden there); a pixel the other frame does not see is trusted to its own frame.
        const cv::Size ss = s->forward.size();
        thread_local cv::Mat disp_a, disp_b, alpha;
        disp_a.create(ss, CV_32FC2);
        disp_b.create(ss, CV_32FC2);
        alpha.create(ss, CV_32F);
        const float ta = static_cast<float>(t), tb = static_cast<float>(1 - t);
        const float w = static_cast<float>(ss.width), h = static_cast<float>(ss.height);
        for (int y = 0; y < ss.height; ++y) {
            const auto* fa = s->forward.ptr<cv::Vec2f>(y);
            const auto* fb = s->backward.ptr<cv::Vec2f>(y);
            auto* da = disp_a.ptr<cv::Vec2f>(y);
            auto* db = disp_b.ptr<cv::Vec2f>(y);
            auto* al = alpha.ptr<float>(y);
            const float fy = static_cast<float>(y);
            int x = 0;
#ifdef OVRI_WARP_AVX2
            static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
                                       __builtin_cpu_supports("fma");
            if (avx512)
                x = field_row_avx512(s->forward, s->backward, s->seen_a, s->seen_b, ta, tb, y, da[0].val, db[0].val,
                                     al);
#endif
            for (; x < ss.width; ++x) {
                const float fx = static_cast<float>(x);
                cv::Vec2f pa(fx - ta * fa[x][0], fy - ta * fa[x][1]);
                cv::Vec2f pb(fx - tb * fb[x][0], fy - tb * fb[x][1]);
                for (int k = 0; k < 2; ++k) {
                    const cv::Vec2f ga = sample<cv::Vec2f>(s->forward, pa[0], pa[1]);
                    pa = cv::Vec2f(fx - ta * ga[0], fy - ta * ga[1]);
                    const cv::Vec2f gb = sample<cv::Vec2f>(s->backward, pb[0], pb[1]);
                    pb = cv::Vec2f(fx - tb * gb[0], fy - tb * gb[1]);
                }
                const cv::Vec2f ga = sample<cv::Vec2f>(s->forward, pa[0], pa[1]);
                const cv::Vec2f na(fx - ta * ga[0], fy - ta * ga[1]);
                const cv::Vec2f gb = sample<cv::Vec2f>(s->backward, pb[0], pb[1]);
                const cv::Vec2f nb(fx - tb * gb[0], fy - tb * gb[1]);
                const cv::Vec2f ea = na - pa, eb = nb - pb;
                const bool in_a = na[0] >= -0.5f && na[1] >= -0.5f && na[0] <= w - 0.5f && na[1] <= h - 0.5f;
                const bool in_b = nb[0] >= -0.5f && nb[1] >= -0.5f && nb[0] <= w - 0.5f && nb[1] <= h - 0.5f;
                // Each frame's candidate counts by how far it is in time, whether its
                // fixed-point step settled (else no pixel of that frame reaches x), whether
                // it lies inside the frame, and whether its own flow is confirmed by the
                // other way's (else that pixel is hidden in the other frame and its flow is
                // a guess: the other frame, which sees x, is trusted there).
                const float settle_a = exp_neg(-(ea[0] * ea[0] + ea[1] * ea[1]) * 0.5f);
                const float settle_b = exp_neg(-(eb[0] * eb[0] + eb[1] * eb[1]) * 0.5f);
                const float sure_a = sample<float>(s->seen_a, na[0], na[1]);
                const float sure_b = sample<float>(s->seen_b, nb[0], nb[1]);
                const float wa = tb * settle_a * (in_a ? 1.0f : 0.02f) * (0.02f + sure_a);
                const float wb = ta * settle_b * (in_b ? 1.0f : 0.02f) * (0.02f + sure_b);
                const float sum = wa + wb;
                al[x] = sum > 1e-6f ? wa / sum : tb;
                da[x] = na - cv::Vec2f(fx, fy);
                db[x] = nb - cv::Vec2f(fx, fy);
            }
        }

        const auto ref = [&](int p) {
            return PlaneRef{a.plane(p), b.plane(p), out.plane(p), a.plane_width(p), a.plane_height(p)};
        };
        warp_planes({ref(0)}, disp_a, disp_b, alpha);
        warp_planes({ref(1), ref(2)}, disp_a, disp_b, alpha);
    }

private:
    struct ReducedLuma final : FrameStudy {
        cv::Mat luma;  // empty: too small for the flow
    };

    // The luma at the flow's size, owning its pixels (at most max_width wide).
    cv::Mat reduced_luma(const Picture& p) const {
        const int sw = std::min(p.width, std::max(kMinFlowSide, settings_.max_width));
        const int sh = std::max(1, static_cast<int>(std::lround(static_cast<double>(p.height) * sw / p.width)));
        if (sw < kMinFlowSide || sh < kMinFlowSide) return {};
        const cv::Mat y = plane_mat(p, 0);
        if (sw == p.width) return y.clone();
        cv::Mat r;
        cv::resize(y, r, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
        return r;
    }

    cv::Mat prepared_luma(const Picture& p, const FrameStudy* f) const {
        const auto* r = dynamic_cast<const ReducedLuma*>(f);
        return r ? r->luma : reduced_luma(p);
    }

    FlowSettings settings_;
};

}  // namespace

std::unique_ptr<InBetweenMaker> make_motion_maker(const FlowSettings& settings) {
    return std::make_unique<FlowMaker>(settings);
}
std::unique_ptr<InBetweenMaker> make_motion_maker() { return make_motion_maker(FlowSettings{}); }
bool motion_flow_built() { return true; }
void set_flow_threads(int threads) { cv::setNumThreads(std::max(1, threads)); }

}  // namespace ovri
