// Interlaced video made whole before anything else looks at its pictures.
#pragma once

#include <string>
#include <vector>

#include "engine/media_info.h"

namespace ovri {

// The filter that turns each field of an interlaced source into a picture of its own
// (50i becomes 50 pictures a second, the rate MediaInfo::fps already counts); "" for a
// progressive source. It goes first in every chain that decodes the source.
std::string deinterlace_filter(const MediaInfo& info);

// The filters joined into one ffmpeg chain, the empty ones left out.
std::string filter_chain(const std::vector<std::string>& filters);

}  // namespace ovri
