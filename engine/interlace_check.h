// Telling from a source's pictures whether it is interlaced, for a stream whose field
// order is not stated (many captures remuxed from MPEG-2, DV or H.264 lose it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/media_info.h"

namespace ovri {

class ChildSlot;

// ffmpeg's interlace detector's verdicts over a run of frames, each frame judged
// against its neighbours ("Multi frame detection").
struct FieldCounts {
    int top_first = 0;
    int bottom_first = 0;
    int progressive = 0;
    int undetermined = 0;
};

// How many frames the check looks at: enough for a verdict on moving parts, few
// enough to stay well under a second at 1080 lines.
constexpr int INTERLACE_CHECK_FRAMES = 120;

// The last multi-frame report of the detector in ffmpeg's error output; nullopt when
// there is none.
std::optional<FieldCounts> field_counts_from(const std::string& ffmpeg_output);

// "tff" or "bff" when the counts clearly show interlaced pictures: one field order at
// least three times as often as progressive and the other order together, over at
// least 20 frames. "" otherwise (still pictures are undetermined and say nothing).
std::string interlaced_parity(const FieldCounts& counts);

// The ffmpeg command that runs the detector over INTERLACE_CHECK_FRAMES frames of the
// first real video stream, from a keyframe a third of the way in (past titles and
// black openings) when the duration is known, from the start otherwise.
std::vector<std::string> interlace_check_command(const std::string& ffmpeg, const std::string& path,
                                                 double duration);

// info as it is, unless its stream leaves its scan unstated (scan_unstated) and its
// pictures show it interlaced: then interlaced, its field order and its field rate.
// The check runs in slot (a cancel stops it with JobCancelled); a check that cannot
// run or tell leaves info as it is.
MediaInfo with_scan_checked(const std::string& ffmpeg, const std::string& path, MediaInfo info, ChildSlot& slot);

}  // namespace ovri
