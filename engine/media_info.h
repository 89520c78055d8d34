// What the program needs to know about a source, read with one ffprobe query, plus
// the file's size and modification time so that a changed file is noticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/colour_description.h"

namespace ovri {

class ChildSlot;

// One sound track of a source, in the order the file lists them.
struct SoundTrack {
    std::string codec;  // ffmpeg's codec name ("aac", "ac3", ...)
    int channels = 0;
    std::string language;  // its tag ("eng"), or ""
    std::string title;     // its tag, or ""
    bool is_default = false;
};

struct MediaInfo {
    bool readable = false;   // ffprobe opened the file and answered
    bool silent = false;     // a pipe or device that delivered nothing for a few seconds: not probed
    bool has_video = false;  // a video stream other than cover art (disposition attached_pic)
    bool has_audio = false;
    // Of the first video stream that is not cover art; 0 when there is none.
    int width = 0;
    int height = 0;
    // Interlaced (its field order says so): every command that decodes it deinterlaces
    // first, one picture per field.
    bool interlaced = false;
    // The stream does not say how it is scanned (its field order is missing or
    // "unknown"): only its pictures can tell whether it is interlaced.
    bool scan_unstated = false;
    // For a stream its pictures showed interlaced: which field comes first ("tff" or
    // "bff"), since its frames do not say; "" when they do.
    std::string field_parity;
    // Twice the stream's frame rate, read as for an interlaced stream: its rate should
    // its pictures show it interlaced.
    double field_rate = 60.0;
    // Pictures per second as decoded: its r_frame_rate as fps_from reads it, or for an
    // interlaced stream twice its frame rate (avg_frame_rate, since r_frame_rate may
    // already count fields). 30, the fallback wherever a rate is needed, when there is
    // no such stream or the rate is unreadable ("0/0").
    double fps = 30.0;
    // The container's duration in seconds; 0 when unknown. For an MP4 or MOV file cut
    // short (a download that stopped), the part its bytes hold; for a header whose
    // claim the streams' end plainly contradicts, where they end.
    double duration = 0.0;
    // What the header claimed when duration had to be corrected; 0 when it was right.
    double header_duration = 0.0;
    // The file's first moment on its own clock (an MPEG-TS stream rarely starts at 0).
    double start_time = 0.0;
    // The page's one-line summary, e.g. "1920×1080 · 30 fps · 12.3 MB", exactly as
    // summary_from writes it for the first video stream ffprobe lists (cover art
    // included, as it always was); "" when there is none or it lacks size or rate.
    std::string summary;
    ColourDescription colour;  // of the same stream as width and height
    std::vector<SoundTrack> sound_tracks;
    std::uintmax_t file_size = 0;
    std::filesystem::file_time_type modified{};
};

// ffprobe's arguments for the one query (the path goes last).
const std::vector<std::string>& media_info_query();

// The description in an answer to media_info_query(); file_size goes into the summary
// and is kept. Never throws: anything unreadable gives readable == false.
MediaInfo media_info_from(const std::string& ffprobe_json, std::uintmax_t file_size);

// Size and modification time of path, then one query of the ffprobe at that path (20 s
// limit), and a short one of the streams' end to test the stated length (check_stated_length).
// A file ffprobe cannot read (or a missing ffprobe) gives readable == false with the
// file's size and time still filled in.
// A pipe or device that delivers nothing within a few seconds is not probed (silent).
// With a slot the query, and that wait, run in it, so a cancel stops them (JobCancelled).
MediaInfo probe_media(const std::string& ffprobe, const std::string& path, ChildSlot* slot = nullptr);

// Whether path still has the size and modification time info was read with; false
// when it cannot be looked at.
bool still_describes(const MediaInfo& info, const std::string& path);

}  // namespace ovri
