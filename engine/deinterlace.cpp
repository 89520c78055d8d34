#include "engine/deinterlace.h"

namespace ovri {

std::string deinterlace_filter(const MediaInfo& info) {
    // bwdif keeps more detail than yadif in still parts; send_field gives every field its
    // own moment, so motion stays as smooth as the camera recorded it.
    return info.has_video && info.interlaced ? "bwdif=mode=send_field:parity=auto:deint=all" : "";
}

std::string filter_chain(const std::vector<std::string>& filters) {
    std::string chain;
    for (const auto& f : filters) {
        if (f.empty()) continue;
        if (!chain.empty()) chain += ",";
        chain += f;
    }
    return chain;
}

}  // namespace ovri
