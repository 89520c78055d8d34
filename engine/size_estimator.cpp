#include "engine/size_estimator.h"

#include <exception>

#include "engine/size_estimate.h"

namespace ovri {

std::optional<std::uintmax_t> SizeEstimator::estimate(const std::string& source, const MediaInfo& info,
                                                      const ConversionOptions& options) {
    std::uint64_t mine;
    {
        std::lock_guard lock(mu_);
        if (stopped_) return std::nullopt;
        mine = ++latest_;
    }
    slot_.cancel();  // the one running gives up
    std::lock_guard run(run_mu_);
    {
        // Checked and reset under one lock: a newer request either is seen here or
        // cancels this run after the reset.
        std::lock_guard lock(mu_);
        if (stopped_ || mine != latest_) return std::nullopt;
        slot_.reset();
    }
    try {
        return estimate_output_size(source, info, options, tools_, slot_);
    } catch (const std::exception&) {
        return std::nullopt;  // given up, or ffmpeg could not start: no estimate
    }
}

void SizeEstimator::stop() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
    }
    slot_.cancel();
    std::lock_guard run(run_mu_);
}

}  // namespace ovri
