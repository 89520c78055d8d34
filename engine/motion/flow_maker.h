// The flow-based maker (builds with OpenCV only): its settings and what one pair's
// study holds, for the tests and the quality benchmark.
#pragma once

#include <opencv2/core.hpp>

#include "engine/motion/in_between.h"

namespace ovri {

struct FlowSettings {
    int max_width = 320;  // the luma is reduced to at most this width for the flow (measured: bench)
    int preset = 1;       // cv::DISOpticalFlow preset: 0 ultrafast, 1 fast, 2 medium
    // Variational refinement iterations per level; -1: the preset's own (5). One keeps the
    // in-between frames within 0.1 dB of five on the quality bench and cuts the study of
    // a 1080p pair by a quarter; none loses the occluded edges around a moving object.
    int refinement = 1;
};

struct FlowStudy : PairStudy {
    cv::Mat forward, backward;  // CV_32FC2 at the reduced size: a->b and b->a, in reduced pixels
    // The measures the kind was chosen from (reduced luma, 0..255 levels).
    double matched = 0;      // share of pixels whose motion-compensated residual is small, both ways
    double mean_jump = 0;    // |mean luma of a - mean luma of b|
    double plain_diff = 0;   // mean |a - b|, brightness-centred
    double residual = 0;     // mean motion-compensated |a - b|, brightness-centred
};

std::unique_ptr<InBetweenMaker> make_motion_maker(const FlowSettings& settings);

}  // namespace ovri
