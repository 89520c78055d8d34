// The preview strip: ffmpeg writes up to 16 scaled JPEG frames, spread over the whole
// source, into a private scratch folder; they are read once, turned into data URLs
// straight inside the one script text that is sent to the page, and the folder is
// removed.
#include "engine/preview_strip.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/api.h"
#include "engine/colour_conversion.h"
#include "engine/media_info.h"
#include "engine/page_text.h"
#include "engine/process.h"
#include "engine/temp_paths.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

constexpr std::string_view kCallOpen = "ovriPreview([";
constexpr std::string_view kCallClose = "])";
constexpr std::string_view kSeparator = ", ";
constexpr std::string_view kUrlPrefix = "data:image/jpeg;base64,";

// Length of the standard Base64 text (padded, no line breaks) of n bytes.
std::size_t base64_length(std::uintmax_t n) { return static_cast<std::size_t>((n + 2) / 3 * 4); }

// Reads a whole file into buf, reusing buf's storage.
void read_whole(const fs::path& file, std::string& buf) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot size " + file.string());
    buf.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(buf.data(), size)) throw std::runtime_error("cannot read " + file.string());
}

// Replaces url with the frame data URL of bytes. GLib's encoder writes straight into
// url's storage (g_base64_encode would hand back a copy of its own to be copied again).
void make_data_url(const std::string& bytes, std::string& url) {
    // g_base64_encode_step needs (len / 3 + 1) * 4 + 4 bytes, the close step up to 4 more.
    url.resize(kUrlPrefix.size() + (bytes.size() / 3 + 1) * 4 + 8);
    std::copy(kUrlPrefix.begin(), kUrlPrefix.end(), url.begin());
    char* out = url.data() + kUrlPrefix.size();
    gint state = 0;
    gint save = 0;
    gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, out,
                                   &state, &save);
    n += g_base64_encode_close(FALSE, out + n, &state, &save);
    url.resize(kUrlPrefix.size() + n);
}

// Appends value as JSON text (every non-ASCII character escaped) to out. This is
// nlohmann's own writer aimed at our buffer: dump() would return each frame's text as
// a fresh string that then had to be copied into the script once more.
void append_json(std::string& out, const nlohmann::json& value) {
    nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char, std::string>(out),
                                                        ' ');
    writer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/true, /*indent_step=*/0);
}

}  // namespace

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
    argv.insert(argv.end(), {"-i", source, "-vf", filters, "-fps_mode", "passthrough", "-frames:v",
                             std::to_string(PREVIEW_FRAMES), "-q:v", "4", (scratch / PREVIEW_FRAME_PATTERN).string()});
    return argv;
}

std::string preview_strip_script(const std::string& ffmpeg, const std::string& source, const MediaInfo& info,
                                 ChildSlot& slot) {
    ScratchDir scratch(PREVIEW_SCRATCH_PREFIX);  // removed at the end of this scope, on every path
    ChildSpec launch;  // both outputs to the null device; the exit code tells nothing we use
    launch.argv =
        preview_command(ffmpeg, source, scratch.path(), preview_plan(info), jpeg_colour_filter(info.colour));
    launch.low_priority = true;  // a conversion started meanwhile comes first
    slot.start(launch, immediate_stop_plan())->wait();
    slot.throw_if_cancelled();
    return preview_script(preview_frame_files(scratch.path()));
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

std::string preview_script(const std::vector<fs::path>& frames) {
    if (frames.empty()) return {};

    // One allocation for the whole call: its length follows from the file sizes.
    std::size_t total = kCallOpen.size() + kCallClose.size() + (frames.size() - 1) * kSeparator.size();
    for (const auto& f : frames) total += 2 + kUrlPrefix.size() + base64_length(fs::file_size(f));
    std::string script;
    script.reserve(total);
    script.append(kCallOpen);

    std::string bytes;                  // one read buffer, reused for every frame
    nlohmann::json url = std::string();  // one data URL, its storage reused as well
    auto& url_text = url.get_ref<std::string&>();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        read_whole(frames[i], bytes);
        make_data_url(bytes, url_text);
        if (i > 0) script.append(kSeparator);
        append_json(script, url);
    }
    script.append(kCallClose);
    return script;
}

void Api::_extract_preview(const std::string& path, ChildSlot& slot) {
    // A cancel (a newer request, the program's end) ends it through JobCancelled; any
    // other failure leaves the page saying that this file has no preview.
    std::string script;
    try {
        script = preview_strip_script(FFMPEG, path, _source_info(path, &slot), slot);
    } catch (const JobCancelled&) {
        throw;
    } catch (...) {
    }
    // A newer source may have been chosen while ffmpeg ran; it gets its own strip, and
    // this one must not land on top of it.
    std::lock_guard order(_source_page_mu);
    if (_current_source() != path) return;
    _js(script.empty() ? std::string(NO_PREVIEW_SCRIPT) : script);
}

}  // namespace ovri
