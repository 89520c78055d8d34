// The flow-based maker: DIS optical flow on the reduced luma both ways, in-between
// pictures warped from both neighbours along it and blended by time and visibility.
#include "engine/motion/flow_maker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

cv::DISOpticalFlow& dis_for(int preset) {
    thread_local std::array<cv::Ptr<cv::DISOpticalFlow>, 3> flows;
    auto& f = flows[static_cast<std::size_t>(std::clamp(preset, 0, 2))];
    if (!f) f = cv::DISOpticalFlow::create(std::clamp(preset, 0, 2));
    return *f;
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

// Bilinear sample of a CV_32FC2 or CV_32FC1 field, clamped to its edge.
template <typename T>
inline T sample(const cv::Mat& f, float x, float y) {
    const float mx = static_cast<float>(f.cols - 1), my = static_cast<float>(f.rows - 1);
    x = std::clamp(x, 0.0f, mx);
    y = std::clamp(y, 0.0f, my);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, f.cols - 1), y1 = std::min(y0 + 1, f.rows - 1);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const T* r0 = f.ptr<T>(y0);
    const T* r1 = f.ptr<T>(y1);
    return (r0[x0] * (1 - fx) + r0[x1] * fx) * (1 - fy) + (r1[x0] * (1 - fx) + r1[x1] * fx) * fy;
}

// How well each pixel of `from` is seen in `to` along the flow from->to: 1 where the
// way back (to->from) returns to the pixel, falling off as they disagree (0.37 at 2.8
// reduced px); a pixel that leaves the frame is not contradicted (1).
cv::Mat visibility(const cv::Mat& there, const cv::Mat& back) {
    cv::Mat v(there.size(), CV_32F);
    for (int y = 0; y < there.rows; ++y) {
        const auto* f = there.ptr<cv::Vec2f>(y);
        auto* out = v.ptr<float>(y);
        for (int x = 0; x < there.cols; ++x) {
            const float tx = static_cast<float>(x) + f[x][0], ty = static_cast<float>(y) + f[x][1];
            const cv::Vec2f e = f[x] + sample<cv::Vec2f>(back, tx, ty);
            const bool inside = tx >= -0.5f && ty >= -0.5f && tx <= static_cast<float>(there.cols) - 0.5f &&
                                ty <= static_cast<float>(there.rows) - 0.5f;
            out[x] = inside ? std::exp(-(e[0] * e[0] + e[1] * e[1]) * 0.125f) : 1.0f;
        }
    }
    return v;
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

struct PlaneScratch {
    cv::Mat map_a, map_b, weight, warped_a, warped_b;
};

struct FlowPair final : FlowStudy {
    cv::Mat seen_a, seen_b;  // visibility of a's pixels in b and of b's in a (reduced size)
};

class FlowMaker final : public InBetweenMaker {
public:
    explicit FlowMaker(const FlowSettings& s) : settings_(s) {}

    std::unique_ptr<PairStudy> study(const Picture& a, const Picture& b) const override {
        auto s = std::make_unique<FlowPair>();
        const cv::Mat ya = plane_mat(a, 0), yb = plane_mat(b, 0);
        const int sw = std::min(a.width, std::max(kMinFlowSide, settings_.max_width));
        const int sh = std::max(1, static_cast<int>(std::lround(static_cast<double>(a.height) * sw / a.width)));
        if (sw < kMinFlowSide || sh < kMinFlowSide) {
            s->kind = PairKind::blend;
            return s;
        }
        cv::Mat sa, sb;
        if (sw == a.width) {
            sa = ya;
            sb = yb;
        } else {
            cv::resize(ya, sa, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
            cv::resize(yb, sb, cv::Size(sw, sh), 0, 0, cv::INTER_AREA);
        }
        // The preset's own finest level (a quarter of the reduced size for fast) leaves a
        // small picture with too coarse a flow: the finest level is kept at least
        // kFinestWidth wide (which costs little on a picture that small).
        auto& dis = dis_for(settings_.preset);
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
            for (int x = 0; x < ss.width; ++x) {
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
                const float settle_a = std::exp(-(ea[0] * ea[0] + ea[1] * ea[1]) * 0.5f);
                const float settle_b = std::exp(-(eb[0] * eb[0] + eb[1] * eb[1]) * 0.5f);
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

        // Each plane: the displacements and weights brought to its size, both frames
        // warped (bilinear, edges repeated) and blended. The buffers are the thread's own
        // and reused: fresh frame-sized allocations cost more in page faults than the work.
        thread_local std::array<PlaneScratch, 3> scratch;
        for (int p = 0; p < 3; ++p) {
            const cv::Size ps(a.plane_width(p), a.plane_height(p));
            PlaneScratch& k = scratch[static_cast<std::size_t>(p)];
            const float sx = static_cast<float>(ps.width) / static_cast<float>(ss.width);
            const float sy = static_cast<float>(ps.height) / static_cast<float>(ss.height);
            cv::resize(disp_a, k.map_a, ps, 0, 0, cv::INTER_LINEAR);
            cv::resize(disp_b, k.map_b, ps, 0, 0, cv::INTER_LINEAR);
            cv::resize(alpha, k.weight, ps, 0, 0, cv::INTER_LINEAR);
            for (int y = 0; y < ps.height; ++y) {
                auto* ma = k.map_a.ptr<cv::Vec2f>(y);
                auto* mb = k.map_b.ptr<cv::Vec2f>(y);
                const float fy = static_cast<float>(y);
                for (int x = 0; x < ps.width; ++x) {
                    const float fx = static_cast<float>(x);
                    ma[x] = cv::Vec2f(fx + ma[x][0] * sx, fy + ma[x][1] * sy);
                    mb[x] = cv::Vec2f(fx + mb[x][0] * sx, fy + mb[x][1] * sy);
                }
            }
            cv::remap(plane_mat(a, p), k.warped_a, k.map_a, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::remap(plane_mat(b, p), k.warped_b, k.map_b, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::Mat dst = plane_mat(out, p);
            for (int y = 0; y < ps.height; ++y) {
                const auto* ra = k.warped_a.ptr<std::uint8_t>(y);
                const auto* rb = k.warped_b.ptr<std::uint8_t>(y);
                const auto* rw = k.weight.ptr<float>(y);
                auto* ro = dst.ptr<std::uint8_t>(y);
                for (int x = 0; x < ps.width; ++x) {
                    const float v = static_cast<float>(rb[x]) + rw[x] * static_cast<float>(ra[x] - rb[x]);
                    ro[x] = static_cast<std::uint8_t>(v + 0.5f);
                }
            }
        }
    }

private:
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
