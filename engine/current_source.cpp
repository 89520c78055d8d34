#include "engine/current_source.h"

namespace ovri {

std::string CurrentSource::path() const {
    std::lock_guard lock(mu_);
    return path_;
}

void CurrentSource::set(const std::string& path) {
    std::lock_guard lock(mu_);
    path_ = path;
    info_.reset();
}

bool CurrentSource::keep(const std::string& path, const MediaInfo& info) {
    std::lock_guard lock(mu_);
    if (path_ != path) return false;
    info_ = info;
    return true;
}

MediaInfo CurrentSource::info(const std::string& path, ChildSlot* slot) const {
    {
        std::lock_guard lock(mu_);
        if (path_ == path && info_ && still_describes(*info_, path)) return *info_;
    }
    return probe_media(ffprobe_, path, slot);
}

std::optional<MediaInfo> CurrentSource::kept_info() const {
    std::lock_guard lock(mu_);
    return info_;
}

}  // namespace ovri
