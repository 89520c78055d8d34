// Where a source's streams really end, read cheaply near the end the container claims:
// a header can claim hours for a file that holds seconds (or the reverse).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovri {

class ChildSlot;
struct MediaInfo;

// At most this many packets are listed after the seek; a list that stops at the limit
// has not reached the file's end and proves nothing.
inline constexpr int STREAM_END_PACKETS = 1000;

// ffprobe's arguments (the path goes last): seek to from_seconds on the file's own clock
// and list the times of at most STREAM_END_PACKETS packets from there.
std::vector<std::string> stream_end_query(double from_seconds);

// Where the last sound or picture packet in an answer to stream_end_query ends, in
// seconds from start_seconds (the file's first moment); nullopt when the answer lists
// none or stops at the limit.
std::optional<double> stream_end_from(const std::string& ffprobe_json, double start_seconds);

// Whether a length read from the streams' end says the claimed one is plainly wrong:
// further apart than an output's length check allows.
bool claim_plainly_wrong(double claimed_seconds, double read_seconds);

// Reads where info's file ends; when its stated length is plainly wrong, info.duration
// becomes the length read and info.header_duration keeps the claim. A file without a
// stated length, or whose end cannot be read cheaply, stays as it is. With a slot the
// reading runs in it (a cancel throws JobCancelled).
void check_stated_length(MediaInfo& info, const std::string& ffprobe, const std::string& path, ChildSlot* slot);

}  // namespace ovri
