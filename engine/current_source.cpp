/*
 * One mutex guards the current path, its probe and the slot of the reading under way. New probes
 * and cancels run outside it, so a slow ffprobe does not hold up path() or set().
 */
#include "engine/current_source.h"

#include "engine/child_slot.h"

namespace ovri {

std::string CurrentSource::path() const {
    std::lock_guard lock(mu_);
    return path_;
}

void CurrentSource::set(const std::string& path) {
    std::shared_ptr<ChildSlot> superseded;
    {
        std::lock_guard lock(mu_);
        path_ = path;
        info_.reset();
        superseded = std::move(reading_);
    }
    if (superseded) superseded->cancel();
}

MediaInfo CurrentSource::read(const std::string& path) {
    auto slot = std::make_shared<ChildSlot>();
    {
        std::lock_guard lock(mu_);
        // Check and registration share one lock: an earlier stop or change of path throws here,
        // and a later one finds the slot and cancels it.
        if (reading_stopped_ || path_ != path) throw JobCancelled();
        reading_ = slot;
    }
    return probe_media(ffprobe_, path, slot.get());
}

void CurrentSource::stop_reading() {
    std::shared_ptr<ChildSlot> stopped;
    {
        std::lock_guard lock(mu_);
        reading_stopped_ = true;
        stopped = std::move(reading_);
    }
    if (stopped) stopped->cancel();
}

bool CurrentSource::keep(const std::string& path, const MediaInfo& info) {
    std::lock_guard lock(mu_);
    // A probe that ends after another file was chosen is dropped, so info_ stays with path_.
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
