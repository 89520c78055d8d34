// The small picture each row of the list shows: one frame of the source, a tenth into
// its length (past a black or title opening), scaled into a 2x box for sharp screens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/media_info.h"

namespace ovri {

class ChildSlot;

// The box the picture fits in, keeping its shape: twice the size the row shows it at.
inline constexpr int ROW_PICTURE_WIDTH = 112;
inline constexpr int ROW_PICTURE_HEIGHT = 64;

// The moment the picture is taken at, in seconds: a tenth into a known length, else 0.
double row_picture_moment(const MediaInfo& info);

// The ffmpeg argument list (argv[0] is the tool) that writes that one frame of source
// as a JPEG on standard output, in the colours a JPEG reader expects.
std::vector<std::string> row_picture_command(const std::string& ffmpeg, const std::string& source,
                                             const MediaInfo& info);

// The JPEG bytes of the row's picture, made at low priority in slot (a cancel stops it
// with JobCancelled); nullopt when the source gives no picture or ffmpeg fails.
std::optional<std::string> make_row_picture(const std::string& ffmpeg, const std::string& source,
                                            const MediaInfo& info, ChildSlot& slot);

}  // namespace ovri
