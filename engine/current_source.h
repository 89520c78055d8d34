// The file the user chose, with the one probe read of it when it was chosen: what the
// summary, the strip and the conversion all describe.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/media_info.h"

namespace ovri {

class ChildSlot;

class CurrentSource {
public:
    explicit CurrentSource(std::string ffprobe) : ffprobe_(std::move(ffprobe)) {}

    std::string path() const;
    // Makes path the current source; the probe of the one before is forgotten.
    void set(const std::string& path);
    // Keeps info as the probe of path; false (nothing kept) when path is no longer current.
    bool keep(const std::string& path, const MediaInfo& info);
    // What the probe read of path when it is the current source and has not changed
    // since (size, modification time); otherwise path is probed now, in slot when one
    // is given (a cancel then stops the query with JobCancelled).
    MediaInfo info(const std::string& path, ChildSlot* slot = nullptr) const;
    // The probe kept for the current source; nullopt while it is being read.
    std::optional<MediaInfo> kept_info() const;
    // Probes path for its choice. A later set() or stop_reading() cuts it short with
    // JobCancelled; so does a path that is no longer current.
    MediaInfo read(const std::string& path);
    // At the program's end: the reading under way stops and no new one starts.
    void stop_reading();

private:
    // The children of the reading under way, whose cancel cuts it short.
    std::shared_ptr<ChildSlot> reading_;
    bool reading_stopped_ = false;
    const std::string ffprobe_;
    mutable std::mutex mu_;
    std::string path_;
    std::optional<MediaInfo> info_;
};

}  // namespace ovri
