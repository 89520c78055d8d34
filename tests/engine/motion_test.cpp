// The motion route's in-between pictures: the flow maker on synthetic pictures with
// known motion (pans, an object over a still background, odd sizes, the borders), the
// trust decisions (cut, fade, flash), and the blending maker's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "engine/motion/in_between.h"

using namespace ovri;

namespace {

// A smooth texture with detail at several scales (periods 7..40 px), defined everywhere,
// so a sub-pixel shift has one true answer.
double texture(double x, double y, int seed) {
    double v = 0;
    for (int i = 0; i < 6; ++i) {
        const double f = 0.16 + 0.11 * ((i * 7 + seed * 3) % 9) / 9.0 + 0.02 * i;
        const double ang = 0.9 * i + 1.7 * seed;
        v += std::sin(f * (x * std::cos(ang) + y * std::sin(ang)) + 1.3 * i + seed);
    }
    return 128 + 18 * v;
}

// A picture drawn by `value(x, y, plane)` at plane pixel centres, in luma coordinates.
Picture draw(int w, int h, const std::function<double(double, double, int)>& value) {
    Picture p(w, h);
    for (int pl = 0; pl < 3; ++pl) {
        const int pw = p.plane_width(pl), ph = p.plane_height(pl);
        const double s = pl == 0 ? 1.0 : 2.0;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const double v = value(x * s + (s - 1) / 2, y * s + (s - 1) / 2, pl);
                p.plane(pl)[y * pw + x] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    }
    return p;
}

// The textured picture moved by (dx, dy).
Picture shifted(int w, int h, double dx, double dy, int seed = 1) {
    return draw(w, h, [=](double x, double y, int pl) { return texture(x - dx, y - dy, seed + 10 * pl); });
}

// A textured square of side `side` at (ox, oy) over a still textured background.
Picture object_over(int w, int h, double ox, double oy, int side) {
    return draw(w, h, [=](double x, double y, int pl) {
        const bool in = x >= ox && x < ox + side && y >= oy && y < oy + side;
        return in ? 255 - texture(x - ox, y - oy, 5 + 10 * pl) : texture(x, y, 2 + 10 * pl);
    });
}

// Unrelated to `texture`: cells of 5x5 pixels of hashed greys.
Picture blocks(int w, int h) {
    return draw(w, h, [](double x, double y, int pl) {
        const unsigned cell = static_cast<unsigned>(x / 5) * 7919u + static_cast<unsigned>(y / 5) * 104729u + pl;
        return static_cast<double>((cell * 2654435761u) >> 24);
    });
}

struct Error {
    double max = 0, psnr = 0;
};

// Luma error of `got` against `want` inside the frame less `margin` pixels on each side.
Error luma_error(const Picture& got, const Picture& want, int margin) {
    Error e;
    double sq = 0;
    std::size_t n = 0;
    for (int y = margin; y < got.height - margin; ++y)
        for (int x = margin; x < got.width - margin; ++x) {
            const double d = double(got.plane(0)[y * got.width + x]) - want.plane(0)[y * got.width + x];
            e.max = std::max(e.max, std::abs(d));
            sq += d * d;
            ++n;
        }
    e.psnr = sq == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sq);
    return e;
}

Picture make_at(const InBetweenMaker& maker, const Picture& a, const Picture& b, double t, PairKind* kind = nullptr) {
    const auto study = maker.study(a, b);
    if (kind) *kind = study->kind;
    Picture out(a.width, a.height);
    maker.make(a, b, *study, t, out);
    return out;
}

TEST(Picture, PlanesOfEvenAndOddSizes) {
    const struct {
        int w, h;
        std::size_t size;
        int cw, ch;
    } table[] = {{4, 2, 8 + 2 * 2, 2, 1}, {5, 3, 15 + 2 * 6, 3, 2}, {1920, 1080, 1920 * 1080 * 3 / 2, 960, 540}};
    for (const auto& r : table) {
        Picture p(r.w, r.h);
        EXPECT_EQ(Picture::size_for(r.w, r.h), r.size);
        EXPECT_EQ(p.bytes.size(), r.size);
        EXPECT_EQ(p.plane_width(1), r.cw);
        EXPECT_EQ(p.plane_height(2), r.ch);
        EXPECT_EQ(p.plane(1) - p.plane(0), r.w * r.h);
        EXPECT_EQ(p.plane(2) - p.plane(1), r.cw * r.ch);
    }
}

TEST(BlendingMaker, CrossFadesAndRepeatsAtACut) {
    const auto maker = make_blending_maker();
    Picture a(5, 3), b(5, 3), out(5, 3);
    std::fill(a.bytes.begin(), a.bytes.end(), 10);
    std::fill(b.bytes.begin(), b.bytes.end(), 200);
    const auto study = maker->study(a, b);
    EXPECT_EQ(study->kind, PairKind::blend);
    const struct {
        double t;
        int want;
    } table[] = {{0.25, 58}, {0.5, 105}, {0.75, 153}, {1.0 / 3, 73}};
    for (const auto& r : table) {
        maker->make(a, b, *study, r.t, out);
        for (auto v : out.bytes) ASSERT_EQ(v, r.want) << "t=" << r.t;
    }
    PairStudy cut;
    cut.kind = PairKind::cut;
    maker->make(a, b, cut, 0.4, out);
    EXPECT_EQ(out.bytes, a.bytes);
    maker->make(a, b, cut, 0.6, out);
    EXPECT_EQ(out.bytes, b.bytes);
}

TEST(MotionMaker, BuiltWithFlowOnLinux) {
#ifdef OVRI_HAVE_OPENCV_FLOW
    EXPECT_TRUE(motion_flow_built());
#else
    EXPECT_FALSE(motion_flow_built());
#endif
}

// Known motion comes back within a pixel: the in-between against the truly moved picture.
TEST(MotionMaker, InBetweenOfKnownMotion) {
    if (!motion_flow_built()) GTEST_SKIP() << "no flow in this build";
    const auto maker = make_motion_maker();
    const auto blend = make_blending_maker();
    const struct {
        const char* what;
        int w, h;
        double dx, dy, t;
        double max_error;   // luma levels, away from the border
        double whole_psnr;  // over the whole picture, borders included
    } table[] = {
        {"pan right", 96, 64, 6, 0, 0.5, 12, 36},
        {"pan down, odd size", 97, 63, 0, 5, 0.5, 12, 36},
        {"diagonal, sub-pixel", 96, 64, 5.5, -3.5, 0.5, 12, 34},
        // The band entering the frame is only roughly right.
        {"fast pan left, a quarter in", 160, 90, -12, 4, 0.25, 16, 26},
        {"three quarters in, odd", 101, 67, 7, 3, 0.75, 12, 34},
    };
    for (const auto& r : table) {
        const Picture a = shifted(r.w, r.h, 0, 0), b = shifted(r.w, r.h, r.dx, r.dy);
        const Picture truth = shifted(r.w, r.h, r.dx * r.t, r.dy * r.t);
        PairKind kind{};
        const Picture got = make_at(*maker, a, b, r.t, &kind);
        EXPECT_EQ(kind, PairKind::motion) << r.what;
        // Away from the border the picture is within a pixel of the truth: an error of a
        // pixel's shift on this texture is ~20 levels, the blend's ~40-70.
        const int margin = static_cast<int>(std::ceil(std::max(std::abs(r.dx), std::abs(r.dy)))) + 2;
        const Error inner = luma_error(got, truth, margin);
        EXPECT_GT(inner.psnr, 38) << r.what;
        EXPECT_LT(inner.max, r.max_error) << r.what;
        // At the borders, content entering the frame comes from the frame that has it.
        const Error whole = luma_error(got, truth, 0);
        const Error blended = luma_error(make_at(*blend, a, b, r.t), truth, 0);
        EXPECT_GT(whole.psnr, r.whole_psnr) << r.what;
        EXPECT_GT(whole.psnr, blended.psnr + 4) << r.what;
        // The chroma moves with the luma.
        double chroma_sq = 0;
        std::size_t n = 0;
        for (int pl = 1; pl < 3; ++pl)
            for (int y = margin / 2; y < got.plane_height(pl) - margin / 2; ++y)
                for (int x = margin / 2; x < got.plane_width(pl) - margin / 2; ++x) {
                    const double d = double(got.plane(pl)[y * got.plane_width(pl) + x]) -
                                     truth.plane(pl)[y * got.plane_width(pl) + x];
                    chroma_sq += d * d;
                    ++n;
                }
        EXPECT_GT(10 * std::log10(255.0 * 255.0 * n / chroma_sq), 34) << r.what;
    }
}

// An object over a still background: both the band it uncovers and the band it covers
// are taken from the frame that sees them.
TEST(MotionMaker, OcclusionAroundAMovingObject) {
    if (!motion_flow_built()) GTEST_SKIP() << "no flow in this build";
    const auto maker = make_motion_maker();
    const struct {
        const char* what;
        double dx, dy;
    } table[] = {{"right", 10, 0}, {"up-left", -8, -6}};
    for (const auto& r : table) {
        const int w = 128, h = 96, side = 36;
        const Picture a = object_over(w, h, 40, 30, side), b = object_over(w, h, 40 + r.dx, 30 + r.dy, side);
        const Picture truth = object_over(w, h, 40 + r.dx / 2, 30 + r.dy / 2, side);
        PairKind kind{};
        const Picture got = make_at(*maker, a, b, 0.5, &kind);
        EXPECT_EQ(kind, PairKind::motion) << r.what;
        const Error e = luma_error(got, truth, 2);
        EXPECT_GT(e.psnr, 30) << r.what;
        const Error blended = luma_error(make_at(*make_blending_maker(), a, b, 0.5), truth, 2);
        EXPECT_GT(e.psnr, blended.psnr + 8) << r.what;
    }
}

// Cuts are never warped across; fades and flashes are cross-faded.
TEST(MotionMaker, TrustDecisions) {
    if (!motion_flow_built()) GTEST_SKIP() << "no flow in this build";
    const auto maker = make_motion_maker();
    const int w = 97, h = 65;
    const Picture a = shifted(w, h, 0, 0, 1);
    const auto scaled = [&](double gain, double offset) {
        return draw(w, h, [=](double x, double y, int pl) { return texture(x, y, 1 + 10 * pl) * gain + offset; });
    };
    const struct {
        const char* what;
        Picture b;
        PairKind want;
    } table[] = {
        {"cut to another picture", blocks(w, h), PairKind::cut},
        {"cut to a flat grey", draw(w, h, [](double, double, int) { return 90.0; }), PairKind::cut},
        {"fade towards black", scaled(0.75, 0), PairKind::blend},
        {"flash", scaled(1, 70), PairKind::blend},
        {"small pan", shifted(w, h, 2, 1, 1), PairKind::motion},
        {"still", shifted(w, h, 0, 0, 1), PairKind::motion},
    };
    for (const auto& r : table) {
        const auto study = maker->study(a, r.b);
        EXPECT_EQ(study->kind, r.want) << r.what;
        Picture out(w, h), blended(w, h);
        for (const double t : {0.25, 0.5, 0.75}) {
            maker->make(a, r.b, *study, t, out);
            if (r.want == PairKind::cut) {
                EXPECT_EQ(out.bytes, (t < 0.5 ? a : r.b).bytes) << r.what << " t=" << t;
            } else if (r.want == PairKind::blend) {
                blend_pictures(a, r.b, t, blended);
                EXPECT_EQ(out.bytes, blended.bytes) << r.what << " t=" << t;
            }
        }
    }
}

// Several threads on different pairs make the very pictures one thread makes.
TEST(MotionMaker, ConcurrentCallsAgree) {
    if (!motion_flow_built()) GTEST_SKIP() << "no flow in this build";
    const auto maker = make_motion_maker();
    const int w = 160, h = 90, pairs = 6;
    std::vector<Picture> a, b, alone;
    for (int i = 0; i < pairs; ++i) {
        a.push_back(shifted(w, h, 0, 0, i));
        b.push_back(shifted(w, h, 1.5 * i, -i, i));
        alone.push_back(make_at(*maker, a[i], b[i], 0.5));
    }
    std::vector<Picture> together(pairs);
    std::vector<std::thread> threads;
    for (int i = 0; i < pairs; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) together[i] = make_at(*maker, a[i], b[i], 0.5);
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < pairs; ++i) EXPECT_EQ(together[i].bytes, alone[i].bytes) << "pair " << i;
}

// A pair studied from frames prepared beforehand (as the stream does, each frame once
// for its two pairs) is the pair studied from the pictures alone.
TEST(MotionMaker, PreparedFramesStudyAsThePicturesAlone) {
    if (!motion_flow_built()) GTEST_SKIP() << "no flow in this build";
    const auto maker = make_motion_maker();
    const struct {
        int w, h;
    } sizes[] = {{160, 90}, {640, 360}, {8, 8}};
    for (const auto& size : sizes) {
        const Picture a = shifted(size.w, size.h, 0, 0, 1), b = shifted(size.w, size.h, 2.5, -1, 1);
        const auto a_prepared = maker->prepare(a), b_prepared = maker->prepare(b);
        const auto alone = maker->study(a, b);
        const auto prepared = maker->study_prepared(a, a_prepared.get(), b, b_prepared.get());
        ASSERT_EQ(prepared->kind, alone->kind) << size.w << "x" << size.h;
        Picture from_alone(size.w, size.h), from_prepared(size.w, size.h);
        maker->make(a, b, *alone, 0.5, from_alone);
        maker->make(a, b, *prepared, 0.5, from_prepared);
        EXPECT_EQ(from_prepared.bytes, from_alone.bytes) << size.w << "x" << size.h;
    }
}

}  // namespace
