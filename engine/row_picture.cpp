#include "engine/row_picture.h"

#include <chrono>
#include <cmath>

#include "engine/colour_conversion.h"
#include "engine/short_run.h"
#include "util/text_utils.h"

namespace ovri {

namespace {

// Seeking and decoding one frame takes well under a second; a source that holds the
// reader longer (a slow share) leaves its row without a picture rather than the list
// without its readers.
constexpr std::chrono::seconds PICTURE_LIMIT{30};

}  // namespace

double row_picture_moment(const MediaInfo& info) {
    return std::isfinite(info.duration) && info.duration > 0 ? info.duration / 10 : 0.0;
}

std::vector<std::string> row_picture_command(const std::string& ffmpeg, const std::string& source,
                                             const MediaInfo& info) {
    // Fitted into the box with even sides, which the colour conversion needs (written
    // out, since older ffmpeg builds lack the scaler's own option for it).
    const std::string fit =
        "min(" + std::to_string(ROW_PICTURE_WIDTH) + "/iw," + std::to_string(ROW_PICTURE_HEIGHT) + "/ih)";
    std::string filters = "scale=w='max(2,2*trunc(" + fit + "*iw/2))':h='max(2,2*trunc(" + fit + "*ih/2))'";
    // The colour conversion follows the scaling, so it touches only the small frame.
    if (const std::string colour = jpeg_colour_filter(info.colour); !colour.empty()) filters += "," + colour;
    return {ffmpeg,     "-nostdin", "-v",       "error",   "-ss",  format_fixed(row_picture_moment(info), 3),
            "-i",       source,     "-map",     "0:V:0",   "-vf",  filters,
            "-frames:v", "1",       "-q:v",     "5",       "-f",   "image2pipe",
            "-c:v",     "mjpeg",    "pipe:1"};
}

std::optional<std::string> make_row_picture(const std::string& ffmpeg, const std::string& source,
                                            const MediaInfo& info, ChildSlot& slot) {
    ChildSpec launch;
    launch.argv = row_picture_command(ffmpeg, source, info);
    launch.out = StdoutMode::Capture;
    launch.low_priority = true;  // a conversion under way comes first
    auto out = run_to_end(&slot, launch, PICTURE_LIMIT);
    // A JPEG opens with its start-of-image marker.
    if (!out || out->exit_code != 0 || !out->out.starts_with("\xFF\xD8")) return std::nullopt;
    return std::move(out->out);
}

}  // namespace ovri
