// The preview strip: ffmpeg writes up to 16 scaled JPEG frames, spread over the whole
// source, into a private scratch folder, which is removed once they have been used.
#include "engine/preview_strip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "engine/colour_conversion.h"
#include "engine/media_info.h"
#include "engine/platform/process.h"
#include "engine/platform/temp_paths.h"
#include "util/text_utils.h"
#include "util/path_text.h"

namespace fs = std::filesystem;

namespace ovri {

PreviewPlan preview_plan(const MediaInfo& info) {
    const double pixels = info.width > 0 && info.height > 0 ? double(info.width) * info.height : 1920.0 * 1080.0;
    const double rate = info.fps > 0.0 && std::isfinite(info.fps) ? info.fps : 30.0;
    const double decodable = PREVIEW_DECODE_BUDGET / (pixels * rate);  // seconds
    const double duration = info.duration;
    if (!(duration > 0.0) || !std::isfinite(duration)) {
        return {PreviewMethod::EveryPicture, std::clamp(decodable, 1.0, PREVIEW_UNKNOWN_SPAN)};
    }
    if (duration > decodable) return {PreviewMethod::Keyframes, duration};
    return {PreviewMethod::EveryPicture, duration,
            duration * rate / PREVIEW_FRAMES >= PREVIEW_REFERENCE_ONLY_PICTURES};
}

std::string preview_filter(const PreviewPlan& plan) {
    // Slot k is [k * step, (k + 1) * step); variable 0 holds the first slot still
    // empty, so a picture is taken when it opens a later slot than the last one taken.
    // A picture slightly before 0 (a first B-frame) counts as 0.
    const double span = plan.span > 0.0 && std::isfinite(plan.span) ? plan.span : 1.0;
    const std::string step = format_fixed(std::max(span / PREVIEW_FRAMES, 0.000001), 6);
    const std::string slot = "floor(max(t,0)/" + step + ")";
    return "select='if(gte(" + slot + ",ld(0)),st(0," + slot + "+1),0)',scale=-2:600";
}

std::vector<std::string> preview_command(const std::string& ffmpeg, const std::string& source,
                                         const fs::path& scratch, const PreviewPlan& plan,
                                         const std::string& colour_filter) {
    std::vector<std::string> argv{ffmpeg, "-y"};
    if (plan.method == PreviewMethod::Keyframes) {
        // The demuxer skips other pictures where it can (MP4, MOV); the decoder skips
        // them everywhere.
        argv.insert(argv.end(), {"-discard", "nokey", "-skip_frame", "nokey"});
    } else if (plan.reference_pictures_only) {
        argv.insert(argv.end(), {"-skip_frame", "noref"});
    }
    // passthrough: each selected picture is written once (a constant rate would
    // repeat pictures to fill the gaps between them).
    // The colour conversion follows the picking and scaling, so it touches only the frames kept.
    const std::string filters = preview_filter(plan) + (colour_filter.empty() ? "" : "," + colour_filter);
    argv.insert(argv.end(), {"-i", source, "-vf", filters, "-vsync", "passthrough", "-frames:v",
                             std::to_string(PREVIEW_FRAMES), "-q:v", "4", utf8_from_path(scratch / PREVIEW_FRAME_PATTERN)});
    return argv;
}

void extract_preview_frames(const std::string& ffmpeg, const std::string& source, const MediaInfo& info,
                            ChildSlot& slot, const std::function<void(const std::vector<fs::path>&)>& use) {
    ScratchDir scratch(PREVIEW_SCRATCH_PREFIX);  // removed at the end of this scope, on every path
    ChildSpec launch;  // both outputs to the null device; the exit code tells nothing we use
    launch.argv =
        preview_command(ffmpeg, source, scratch.path(), preview_plan(info), jpeg_colour_filter(info.colour));
    launch.low_priority = true;  // a conversion started meanwhile comes first
    slot.start(launch, immediate_stop_plan())->wait();
    slot.throw_if_cancelled();
    use(preview_frame_files(scratch.path()));
}

std::vector<fs::path> preview_frame_files(const fs::path& dir) {
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".jpg")) frames.push_back(entry.path());
    }
    std::sort(frames.begin(), frames.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return frames;
}

}  // namespace ovri
