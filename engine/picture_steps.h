// What is done to the source's pictures before their frame rate changes: interlaced
// video made whole, and the picture brought down to the chosen size; and the whole
// chain of the routes that change the rate in ffmpeg itself.
#pragma once

#include <string>
#include <vector>

#include "engine/conversion_options.h"
#include "engine/media_info.h"

namespace ovri {

// The filter that turns each field of an interlaced source into a picture of its own
// (50i becomes 50 pictures a second, the rate MediaInfo::fps already counts); "" for a
// progressive source. It goes first in every chain that decodes the source.
std::string deinterlace_filter(const MediaInfo& info);

// The filter that brings the picture's shorter side down to options.max_lines (720 for
// 1280×720, and for a portrait 720×1280 too), keeping its shape; "" when the size is
// kept or the picture is no bigger already: a picture is never enlarged.
std::string size_filter(const MediaInfo& info, const ConversionOptions& options);

// The filters joined into one ffmpeg chain, the empty ones left out.
std::string filter_chain(const std::vector<std::string>& filters);

// The chain of the routes that make no pictures of their own: the source's pictures
// made whole, sized and converted to BT.709 first, then brought to options.fps (at 120,
// neighbours blended down unless blend is false; else pictures repeated or dropped)
// and labelled BT.709.
std::string direct_route_filters(const MediaInfo& info, const ConversionOptions& options, bool blend = true);

}  // namespace ovri
