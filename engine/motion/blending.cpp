// The cross-fading maker: no OpenCV, so also what the Windows build uses.
#include <algorithm>
#include <cstring>

#include "engine/motion/in_between.h"

namespace ovri {

void blend_pictures(const Picture& a, const Picture& b, double t, Picture& out) {
    // Fixed point with 8 fractional bits: out = (a*(256-w) + b*w + 128) >> 8.
    const int w = std::clamp(static_cast<int>(t * 256.0 + 0.5), 0, 256);
    // The shortest buffer bounds the loop, and bytes of out beyond it keep their old values. Bytes
    // are paired by index alone, so both pictures need the same layout. With t = 0.25, w is 64,
    // and levels 100 and 200 give (19200 + 12800 + 128) >> 8 = 125.
    const std::size_t n = std::min({a.bytes.size(), b.bytes.size(), out.bytes.size()});
    const std::uint8_t* pa = a.bytes.data();
    const std::uint8_t* pb = b.bytes.data();
    std::uint8_t* po = out.bytes.data();
    for (std::size_t i = 0; i < n; ++i)
        po[i] = static_cast<std::uint8_t>((pa[i] * (256 - w) + pb[i] * w + 128) >> 8);
}

void repeat_nearer(const Picture& a, const Picture& b, double t, Picture& out) {
    // An exact midpoint, t = 0.5, takes b.
    const Picture& src = t < 0.5 ? a : b;
    std::memcpy(out.bytes.data(), src.bytes.data(), std::min(src.bytes.size(), out.bytes.size()));
}

namespace {

class BlendingMaker final : public InBetweenMaker {
public:
    // The pictures are not examined, so its own studies never report a cut; make still honours a
    // cut in a study handed to it.
    std::unique_ptr<PairStudy> study(const Picture&, const Picture&) const override {
        auto s = std::make_unique<PairStudy>();
        s->kind = PairKind::blend;
        return s;
    }
    void make(const Picture& a, const Picture& b, const PairStudy& study, double t, Picture& out) const override {
        if (study.kind == PairKind::cut)
            repeat_nearer(a, b, t, out);
        else
            blend_pictures(a, b, t, out);
    }
};

}  // namespace

std::unique_ptr<InBetweenMaker> make_blending_maker() { return std::make_unique<BlendingMaker>(); }

#ifndef OVRI_HAVE_OPENCV_FLOW
// Without the flow build, asking for the motion maker yields the cross-fader, and
// motion_flow_built lets a caller tell the difference.
std::unique_ptr<InBetweenMaker> make_motion_maker() { return make_blending_maker(); }
bool motion_flow_built() { return false; }
void set_flow_threads(int) {}
#endif

}  // namespace ovri
