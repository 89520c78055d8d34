// The size estimate the window shows before Start: one trial encode at a time, the
// latest asked for. A newer request makes an older one give up, so quick changes of
// the options do not queue encodes behind each other.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/child_slot.h"
#include "engine/conversion_options.h"
#include "engine/media_info.h"
#include "engine/tools.h"

namespace ovri {

class SizeEstimator {
public:
    explicit SizeEstimator(ToolPaths tools) : tools_(std::move(tools)) {}
    SizeEstimator(const SizeEstimator&) = delete;
    SizeEstimator& operator=(const SizeEstimator&) = delete;

    // The output's size for source (probed as info) with options; nullopt when it
    // cannot be told, or when a newer request or stop() came meanwhile.
    std::optional<std::uintmax_t> estimate(const std::string& source, const MediaInfo& info,
                                           const ConversionOptions& options);
    // No estimate runs from now on; returns once the running one's children are gone.
    void stop();

private:
    const ToolPaths tools_;
    std::mutex run_mu_;  // held by the one estimate that runs
    std::mutex mu_;      // guards latest_ and stopped_, and the slot's reset
    std::uint64_t latest_ = 0;
    bool stopped_ = false;
    ChildSlot slot_;
};

}  // namespace ovri
