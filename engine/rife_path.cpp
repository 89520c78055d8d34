// The AI interpolation route to 120 frames per second: ffmpeg extracts the source's
// frames as JPEGs into a scratch folder, rife-ncnn-vulkan writes the in-between
// frames into a second folder, and ffmpeg encodes those at 120 frames per second
// together with the source's audio.
//
// The first two tools say nothing we read: their progress is the number of files in
// the folder each one writes. Every child goes into the process slot, so a cancel
// stops whichever stage is running; after each child we ask whether the job was
// cancelled and never start a later stage if so.
#include "engine/rife_path.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/colour_conversion.h"
#include "engine/picture_steps.h"
#include "engine/sound_choice.h"
#include "engine/encoder_command.h"
#include "engine/media_probe.h"
#include "engine/output_check.h"
#include "engine/output_file.h"
#include "engine/platform/process.h"
#include "engine/tool_runner.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"
#include "util/path_text.h"

namespace fs = std::filesystem;

namespace ovri {

namespace rife {

double source_rate(double fps) {
    return (std::isfinite(fps) && fps > 0.0) ? fps : 30.0;
}

int extract_percent(long long n, double dur, double fps) {
    double expected = dur * source_rate(fps);
    if (!std::isfinite(expected) || expected < 1.0) expected = 1.0;  // an unknown duration counts as one frame
    const double p = 3.0 + static_cast<double>(std::max(n, 0LL)) / expected * 15.0;
    return static_cast<int>(std::clamp(p, 3.0, 18.0));
}

int interpolate_percent(long long done, long long expected) {
    double share = static_cast<double>(std::max(done, 0LL)) / static_cast<double>(std::max(expected, 1LL)) * 50.0;
    return 20 + static_cast<int>(std::min(share, 50.0));
}

long long target_frames(long long total, double fps) {
    if (total <= 0) return 0;
    const long long n = std::llround(static_cast<double>(total) * 120.0 / source_rate(fps));
    return std::max(n, total);
}

namespace {
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

bool is_frame_name(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = lower(name.substr(name.size() - 4));
    return ext == ".jpg" || ext == ".png";
}

std::optional<FrameName> parse_frame_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string digits = name.substr(0, dot);
    if (digits.size() > 18) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return FrameName{std::stoll(digits), name.substr(dot)};
}

std::string pattern_dir(const std::string& dir) {
    std::string out;
    out.reserve(dir.size());
    for (char c : dir) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::optional<std::uint64_t> scratch_bytes_needed(int width, int height, double dur, double fps) {
    if (width <= 0 || height <= 0 || !std::isfinite(dur) || dur <= 0.0) return std::nullopt;
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    const double extracted = std::ceil(dur * source_rate(fps)) * pixels * 0.5;  // JPEG at -q:v 2
    const double interpolated = std::ceil(dur * 120.0) * pixels * 2.0;         // PNG, RGB
    const double total = extracted + interpolated;
    if (total >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(total);
}

std::optional<std::uint64_t> interpolated_bytes_needed(int width, int height, long long extracted, double fps) {
    if (width <= 0 || height <= 0 || extracted <= 0) return std::nullopt;
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    const double total = static_cast<double>(target_frames(extracted, fps)) * pixels * 2.0;  // PNG, RGB
    if (total >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(total);
}

long long promised_frames(double dur, double fps, long long nb_frames) {
    if (nb_frames > 0) return nb_frames;
    if (!std::isfinite(dur) || dur <= 0 || !std::isfinite(fps) || fps <= 0) return 0;
    const double n = std::round(dur * fps);
    if (n >= 9e18) return 0;  // no real source; and it must fit a long long
    return static_cast<long long>(n);
}

std::optional<std::string> extraction_shortfall(int exit_code, long long written, long long promised) {
    if (written <= 0) return std::string("No frames extracted");
    // 90 %: decoders may drop a damaged frame or two without the output being short.
    if (promised > 0 && static_cast<double>(written) < 0.9 * static_cast<double>(promised)) {
        return "Frame extraction stopped early (" + std::to_string(written) + " of " + std::to_string(promised) +
               " frames)";
    }
    if (exit_code != 0) return "Frame extraction failed (exit code " + std::to_string(exit_code) + ")";
    return std::nullopt;
}

std::optional<std::uint64_t> free_bytes_at(const fs::path& dir) {
    std::error_code ec;
    auto info = fs::space(dir, ec);
    if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::uint64_t>(info.available);
}

bool clearly_too_big(std::optional<std::uint64_t> needed, std::optional<std::uint64_t> free_bytes) {
    return needed && free_bytes && *needed > *free_bytes;
}

}  // namespace rife

namespace {

constexpr const char* kExtractPhase = "Extracting frames";
constexpr const char* kInterpolatePhase = "Interpolating \u2014 RIFE v4.6";

// Entries of any kind in a folder; 0 when it cannot be read.
long long count_entries(const fs::path& dir) {
    std::error_code ec;
    long long n = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// Names of the interpolated frames in plain character order.
std::vector<std::string> frame_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8_from_path(it->path().filename());
        if (rife::is_frame_name(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A child whose output nobody reads: both of its streams are discarded.
ChildSpec silent(std::vector<std::string> argv) {
    ChildSpec launch;
    launch.argv = std::move(argv);
    launch.out = StdoutMode::Discard;
    launch.err = StderrMode::Discard;
    return launch;
}

}  // namespace

void ConversionJob::convert_with_frame_tool(const Conversion& c, const std::string& rife) {
    using namespace std::chrono_literals;
    const std::string& src = c.source;
    const std::string& out = c.output;
    const MediaInfo& info = c.info;
    const RateControl& rate = c.options.rate;

    // The frame rate is needed before extraction: it sizes the disk estimate, paces the
    // extraction report and sets the frame count asked of the tool.
    const double dur = info.duration;
    const double sfps = rife::source_rate(info.fps);

    // Everything below runs in its own scope, so the scratch folder and any temporary
    // output are gone before the final report tells the page that the job is over.
    auto run = [&]() -> FinalReport {
        if (auto note = check_free_space(out, rate, dur)) return {JobEnd::failed, "Encode failed", *note, true};
        // Without a duration or picture size there is nothing to estimate from yet.
        if (dur > 0 && info.width > 0 && info.height > 0) {
            auto needed = rife::scratch_bytes_needed(info.width, info.height, dur, sfps);
            if (rife::clearly_too_big(needed, rife::free_bytes_at(system_temp_dir()))) {
                return {JobEnd::failed, "Failed", "Not enough free space for AI interpolation"};
            }
        }

        ScratchDir scratch("ovri_rife_");
        const fs::path in_dir = scratch.path() / "in";
        const fs::path out_dir = scratch.path() / "out";
        fs::create_directory(in_dir);
        fs::create_directory(out_dir);

        // ---- extracting frames ----
        report(3, kExtractPhase, "RIFE v4.6");
        std::vector<std::string> extract_cmd{tools_.ffmpeg, "-y", "-err_detect", "ignore_err", "-hwaccel", "auto", "-i", src};
        // The tool reads the JPEGs as every JPEG reader does, so they must already hold
        // the BT.709 picture the final encode labels them with.
        const std::string jpeg = info.has_video ? jpeg_colour_filter(info.colour) : std::string();
        if (const std::string filters = filter_chain({deinterlace_filter(info), size_filter(info, c.options), jpeg}); !filters.empty()) {
            extract_cmd.insert(extract_cmd.end(), {"-vf", filters});
        }
        extract_cmd.insert(extract_cmd.end(), {"-vsync", "0", "-q:v", "2", "-f", "image2",
                                               rife::pattern_dir(utf8_from_path(in_dir)) + "/%08d.jpg"});
        auto extract = slot_.start(silent(extract_cmd));
        while (!extract->has_exited()) {
            long long n = count_entries(in_dir);
            report(rife::extract_percent(n, dur, sfps), kExtractPhase, std::to_string(n) + " frames");
            std::this_thread::sleep_for(300ms);
        }
        const int extract_code = extract->wait();
        slot_.throw_if_cancelled();

        // The nominal rate over-promises on variable-rate sources, so the count is not held
        // against it here; a short extraction still fails the output's length check.
        const long long total = count_entries(in_dir);
        if (auto shortfall = rife::extraction_shortfall(extract_code, total, 0)) return {JobEnd::failed, "Failed", *shortfall};
        // A raw stream has no duration to estimate from before extraction; its frames tell.
        if (dur <= 0) {
            if (auto note = check_free_space(out, rate, 0, total, sfps)) return {JobEnd::failed, "Encode failed", *note, true};
        }

        // ---- interpolating ----
        report(20, kInterpolatePhase, std::to_string(total) + " frames");
        std::error_code ec;
        const fs::path model_dir = path_from_utf8(rife).parent_path() / RIFE_MODEL;
        const std::string model = fs::is_directory(model_dir, ec) ? utf8_from_path(model_dir) : std::string(RIFE_MODEL);
        // Twice the frames would only suit a 60 fps source; ask for as many as fill the
        // source's duration at 120 frames per second.
        const long long expected = rife::target_frames(total, sfps);
        auto interp = slot_.start(silent({rife, "-i", utf8_from_path(in_dir), "-o", utf8_from_path(out_dir), "-m", model, "-s", "2",
                                       "-x", "-n", std::to_string(expected)}));
        while (!interp->has_exited()) {
            long long done = count_entries(out_dir);
            report(rife::interpolate_percent(done, expected), kInterpolatePhase,
                      std::to_string(done) + " / " + std::to_string(expected) + " frames");
            std::this_thread::sleep_for(350ms);
        }
        const int code = interp->wait();
        slot_.throw_if_cancelled();

        // The tool can exit 0 after failing to decode or encode, so its files are counted.
        const auto names = frame_names(out_dir);
        if (code != 0 || names.empty()) return {JobEnd::failed, "RIFE failed", "Try turning off AI interpolation"};

        // ---- encoding ----
        const auto first = rife::parse_frame_name(names.front());
        if (!first) throw std::runtime_error("Unexpected frame name: " + names.front());
        const std::string frames = rife::pattern_dir(utf8_from_path(out_dir)) + "/%08d" + first->extension;

        return encode_with_fallbacks(
            c, 72, "", expected_seconds(dur, expected, 120.0), [&](const std::string& vcodec, const PendingOutput& pending) {
                const SoundChoice sound = sound_choice(info, c.options);
                std::vector<std::string> cmd{tools_.ffmpeg, "-y", "-framerate", "120", "-start_number",
                                             std::to_string(first->number), "-i", frames, "-i", src, "-map", "0:v",
                                             "-map", sound_map(1, sound.track), "-vf", COLOR_709};
                auto tail = encoder_output_args(vcodec, "120", pending.temp_path(), rate, sound.copy);
                cmd.insert(cmd.end(), tail.begin(), tail.end());
                return run_ffmpeg(slot_, events_, cmd, {dur, "Encoding", "", 72, 99}, &pending);
            });
    };

    const FinalReport final = run();
    finish(final);
}

}  // namespace ovri
