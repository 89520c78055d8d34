// Where the size trial's pieces start: at a keyframe near each moment wanted. A piece
// that starts between keyframes has its decoder decode every picture from the keyframe
// before only to drop them (a whole group of pictures at worst: seconds of pictures for
// a downloaded file, whose keyframes can be ten seconds apart).
#pragma once

#include <string>
#include <vector>

namespace ovri {

class ChildSlot;
struct MediaInfo;

// ffprobe's arguments (the path goes last): the times and flags of the packets of the
// first video stream that is not a cover picture (the one the pieces decode), from the
// keyframe before each moment (on the file's own clock) to reach seconds after it.
std::vector<std::string> keyframe_query(const std::vector<double>& moments, double reach);

// The keyframes' times in an answer to keyframe_query, in seconds on the file's own
// clock, in order, each once.
std::vector<double> keyframes_from(const std::string& ffprobe_json);

// For each wanted start, in order (seconds from the file's first moment), the keyframe
// nearest to it, at most reach away, where its piece (piece seconds long) ends within
// duration and begins after the piece before ends; the wanted start where none is.
std::vector<double> starts_at_keyframes(const std::vector<double>& wanted, const std::vector<double>& keyframes,
                                        double piece, double duration, double reach);

// The pieces' starts for source (probed as info), keyframes read by ffprobe near the
// wanted ones; the wanted starts as they are when the keyframes cannot be read quickly.
// In slot: a cancel throws JobCancelled.
std::vector<double> find_piece_starts(const std::string& ffprobe, const std::string& source, const MediaInfo& info,
                                      const std::vector<double>& wanted, double piece, ChildSlot& slot);

}  // namespace ovri
