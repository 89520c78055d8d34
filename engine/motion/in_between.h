// The in-between frames of the motion route: what the streaming pipeline calls to make
// the pictures between two neighbouring source frames.
#pragma once

#include <memory>

#include "engine/motion/picture.h"

namespace ovri {

// How the frames between two neighbouring source frames are made.
enum class PairKind {
    motion,  // warped along the flow
    blend,   // cross-faded (a fade, a flash, or frames that barely match)
    cut,     // the nearer frame repeated (a scene cut)
};

class PairStudy {
public:
    virtual ~PairStudy() = default;
    PairKind kind = PairKind::blend;
};

// What the study of a pair needs of one frame alone (for the flow: its reduced luma).
// A frame belongs to two pairs: made once, it serves both.
class FrameStudy {
public:
    virtual ~FrameStudy() = default;
};

// All methods are const and safe to call concurrently from several threads on
// different pairs.
class InBetweenMaker {
public:
    virtual ~InBetweenMaker() = default;
    // Studies two neighbouring frames once: the flow both ways at a reduced size, and
    // whether it can be trusted.
    virtual std::unique_ptr<PairStudy> study(const Picture& a, const Picture& b) const = 0;
    // The same with what each frame alone needs made beforehand by prepare (either may
    // be null: it is then made here).
    virtual std::shared_ptr<const FrameStudy> prepare(const Picture&) const { return nullptr; }
    virtual std::unique_ptr<PairStudy> study_prepared(const Picture& a, const FrameStudy*, const Picture& b,
                                                      const FrameStudy*) const {
        return study(a, b);
    }
    // The picture at moment t (0 < t < 1) between a and b into out (already sized like a).
    virtual void make(const Picture& a, const Picture& b, const PairStudy& study, double t, Picture& out) const = 0;
};

std::unique_ptr<InBetweenMaker> make_motion_maker();    // flow-based where the build has OpenCV, else blending
std::unique_ptr<InBetweenMaker> make_blending_maker();  // plain cross-fade, no OpenCV
bool motion_flow_built();                               // whether make_motion_maker warps along the flow
// OpenCV's own thread pool (process-wide), which its functions use inside one study or
// make call. With one worker per core, call set_flow_threads(1) once before starting
// the workers: the workers already fill the cores, and the pool only adds hand-offs
// (motion_quality_bench measures both). Does nothing in a build without the flow.
void set_flow_threads(int threads);

// Shared by both makers: the plain cross-fade out = (1-t) a + t b, rounded, and the
// nearer frame (a for t < 0.5, else b) for a cut.
void blend_pictures(const Picture& a, const Picture& b, double t, Picture& out);
void repeat_nearer(const Picture& a, const Picture& b, double t, Picture& out);

}  // namespace ovri
