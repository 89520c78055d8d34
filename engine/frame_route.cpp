/*
 * Decides how a conversion gets to its target rate: the AI tool first when it is wanted and found,
 * otherwise by comparing the source's rate with the target. The chosen route is then turned into a
 * label and a short id.
 */
#include "engine/frame_route.h"

#include <cmath>

#include "engine/encoder_command.h"
#include "engine/motion/in_between.h"

namespace ovri {

bool ai_tool_wanted(const ConversionOptions& options) { return options.fps == "120" && options.rife; }

FrameRoute choose_frame_route(const ConversionOptions& options, double source_fps, bool ai_tool_found) {
    if (ai_tool_wanted(options) && ai_tool_found) return FrameRoute::ai_tool;
    const int target = whole_frame_rate(options.fps);
    // For 60 fps the bound is 57: a source at 59.94 is reduced, one at 50 goes on. A rate that is
    // not finite cannot be compared and ends here too.
    if (!std::isfinite(source_fps) || source_fps >= 0.95 * target) return FrameRoute::reduce;
    if (target == 60 && !options.smooth) return FrameRoute::repeat;
    return FrameRoute::motion;
}

std::string frame_route_label(FrameRoute route, const std::string& fps) {
    switch (route) {
        case FrameRoute::ai_tool: return "AI interpolation (rife-ncnn-vulkan)";
        case FrameRoute::motion:
            return motion_flow_built() ? "Motion-compensated in-between frames" : "Blended in-between frames";
        case FrameRoute::repeat: return "Frames repeated";
        case FrameRoute::reduce: return "Source already at " + fps + " fps or more: kept or reduced";
    }
    return "";
}

std::string frame_route_id(FrameRoute route) {
    switch (route) {
        case FrameRoute::ai_tool: return "ai";
        case FrameRoute::motion: return "motion";
        case FrameRoute::repeat: return "repeat";
        case FrameRoute::reduce: return "reduce";
    }
    return "";
}

}  // namespace ovri
