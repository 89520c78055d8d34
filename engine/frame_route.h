// Which way a conversion reaches its frame rate, and how the user is told.
#pragma once

#include <string>

#include "engine/conversion_options.h"

namespace ovri {

enum class FrameRoute {
    ai_tool,  // in-between frames from the AI tool
    motion,   // in-between frames made here, along the motion (or blended where the build cannot follow it)
    repeat,   // frames shown again as needed
    reduce,   // the source is at or above the rate already
};

// ai_tool_found: the AI tool is there (asked only when it could be used: 120 fps with
// the tool switched on). A source within 5 % of the rate is no slower source: it is kept
// (or reduced) as it is, not given a frame in between every so often.
FrameRoute choose_frame_route(const ConversionOptions& options, double source_fps, bool ai_tool_found);

// Whether the route could use the AI tool, so that it is worth looking for.
bool ai_tool_wanted(const ConversionOptions& options);

// What the route does, for the page: "Motion-compensated in-between frames", ...
std::string frame_route_label(FrameRoute route, const std::string& fps);

// A short name for the page's logic and the log: "ai", "motion", "repeat", "reduce".
std::string frame_route_id(FrameRoute route);

}  // namespace ovri
