#include "engine/size_estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "engine/child_slot.h"
#include "engine/encoder_command.h"
#include "engine/engine_events.h"
#include "engine/frame_route.h"
#include "engine/motion_commands.h"
#include "engine/motion/in_between.h"
#include "engine/motion_stream.h"
#include "engine/picture_steps.h"
#include "engine/piece_starts.h"
#include "engine/platform/temp_paths.h"
#include "engine/short_run.h"
#include "util/path_text.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// The sound the job encodes: AAC at 320 kbit/s.
constexpr double SOUND_BYTES_PER_SECOND = 320000.0 / 8;
// A piece that takes longer than this is stuck.
constexpr std::chrono::seconds PIECE_LIMIT{60};

// The encoder's part of the job's output tail: what comes before the sound, without
// the MP4 muxer's own flags (the pieces are listed, not written).
std::vector<std::string> video_encoder_args(const std::string& encoder, const ConversionOptions& options) {
    std::vector<std::string> tail = encoder_output_args(encoder, options.fps, "-", options.rate);
    std::vector<std::string> video;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == "-c:a") break;
        if (tail[i] == "-movflags") {
            ++i;
            continue;
        }
        video.push_back(tail[i]);
    }
    return video;
}

std::vector<std::string> seek_args(double start) {
    // The output starts at the keyframe before, but the pictures between it and start
    // are still decoded and dropped for the constant rate; a start at a keyframe is
    // rounded up to the millisecond, so that the seek finds that keyframe and keeps it.
    if (start > 0) return {"-noaccurate_seek", "-ss", format_fixed(std::ceil(start * 1000 - 1e-6) / 1000, 3)};
    return {};
}

// A trial's progress and notes go nowhere: only its pictures' sizes count.
class Unheard final : public EngineEvents {
public:
    void progress(const JobProgress&) override {}
    void job_ended(const JobOutcome&) override {}
    void output_saved(const SavedOutput&) override {}
    void source_chosen(const std::string&) override {}
    void source_read(const SourceSummary&) override {}
    void preview_ready(const std::vector<std::filesystem::path>&) override {}
    void notice(const std::string&) override {}
};

double mean(const std::vector<long long>& sizes, std::size_t from, std::size_t to) {
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(sizes[i]);
    return sum / static_cast<double>(to - from);
}

}  // namespace

std::vector<long long> picture_sizes_from(const std::string& framecrc) {
    // "stream, dts, pts, duration, size, crc" per picture; "#" lines describe the stream.
    std::vector<long long> sizes;
    std::istringstream lines(framecrc);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string field;
        int index = 0;
        while (std::getline(fields, field, ',')) {
            if (index++ != 4) continue;
            if (auto size = parse_whole(trim(field)); size && *size >= 0) sizes.push_back(*size);
            break;
        }
    }
    return sizes;
}

std::optional<double> scaled_video_bytes(const std::vector<std::vector<long long>>& pieces, double total_pictures,
                                         int keyframe_interval) {
    double key = 0, settled = 0;
    int used = 0;
    for (const auto& sizes : pieces) {
        if (sizes.size() < 4) continue;
        key += static_cast<double>(sizes.front());
        // The middle half: past the keyframe's neighbours, which refine it, and short of
        // the piece's end, where the encoder spends less on pictures nothing refers to.
        settled += mean(sizes, sizes.size() / 4, sizes.size() - sizes.size() / 4);
        ++used;
    }
    if (used == 0 || !(total_pictures > 0) || keyframe_interval <= 0) return std::nullopt;
    key /= used;
    settled /= used;
    const double keyframes = std::ceil(total_pictures / keyframe_interval);
    return keyframes * key + std::max(0.0, total_pictures - keyframes) * settled;
}

std::vector<std::string> size_sample_command(const std::string& ffmpeg, const std::string& source,
                                             const MediaInfo& info, const ConversionOptions& options,
                                             const std::string& encoder, double start, int frames, int warm_up) {
    warm_up = std::max(0, warm_up);
    std::vector<std::string> cmd{ffmpeg, "-hide_banner", "-nostdin", "-v", "error"};
    const auto seek = seek_args(start);
    cmd.insert(cmd.end(), seek.begin(), seek.end());
    // The job's own pictures (repeated ones are counted too), dropped where the job's
    // blend to 120 would be: after a seek the blend's moments fall between the source's
    // pictures and it mixes every one with the next, where the job's, from the start,
    // pass a 120 fps source through (or every other picture of a 240 fps one).
    cmd.insert(cmd.end(), {"-i", source, "-map", "0:V:0", "-vf", direct_route_filters(info, options, false), "-r",
                           options.fps, "-frames:v", std::to_string(warm_up + frames)});
    if (warm_up > 0) cmd.insert(cmd.end(), {"-force_key_frames", "expr:eq(n," + std::to_string(warm_up) + ")"});
    const auto video = video_encoder_args(encoder, options);
    cmd.insert(cmd.end(), video.begin(), video.end());
    cmd.insert(cmd.end(), {"-an", "-sn", "-dn", "-f", "framecrc", "-"});
    return cmd;
}

MotionSampleCommands motion_sample_commands(const std::string& ffmpeg, const std::string& source,
                                            const MediaInfo& info, const ConversionOptions& options,
                                            const std::string& encoder, double start, int frames,
                                            const std::string& listing) {
    const double source_rate = info.fps > 0 ? info.fps : 30.0;
    const int target = whole_frame_rate(options.fps);
    // The source pictures the output pictures fall between, and the one after the last.
    const long long source_frames = static_cast<long long>(std::ceil(frames * source_rate / target)) + 1;
    MotionSampleCommands cmds;
    cmds.decoder = motion_decoder_command(ffmpeg, source, info, options, seek_args(start), source_frames);
    cmds.encoder = {ffmpeg, "-hide_banner", "-v", "error", "-f", "yuv4mpegpipe", "-i", "pipe:0",
                    "-vf", COLOR_709, "-r", options.fps};
    const auto video = video_encoder_args(encoder, options);
    cmds.encoder.insert(cmds.encoder.end(), video.begin(), video.end());
    cmds.encoder.insert(cmds.encoder.end(), {"-an", "-f", "framecrc", "-y", listing});
    return cmds;
}

namespace {

// The picture sizes of one piece encoded as the direct route encodes it.
std::optional<std::vector<long long>> direct_piece(const std::string& source, const MediaInfo& info,
                                                   const ConversionOptions& options, const ToolPaths& tools,
                                                   const std::string& encoder, double start, int frames,
                                                   int warm_up, ChildSlot& slot) {
    ChildSpec launch;
    launch.argv = size_sample_command(tools.ffmpeg, source, info, options, encoder, start, frames, warm_up);
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    const auto out = run_to_end(&slot, launch, PIECE_LIMIT);
    if (!out || out->exit_code != 0) return std::nullopt;
    // In decoding order the warm-up's pictures come first: the one before a keyframe
    // refers to none after it.
    auto sizes = picture_sizes_from(out->out);
    const auto warmed = std::min(sizes.size(), static_cast<std::size_t>(warm_up));
    sizes.erase(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(warmed));
    return sizes;
}

// The picture sizes of one piece encoded as the motion route encodes it: the same
// in-between pictures, made by the same maker, between a decoder and an encoder.
std::optional<std::vector<long long>> motion_piece(const std::string& source, const MediaInfo& info,
                                                   const ConversionOptions& options, const ToolPaths& tools,
                                                   const std::string& encoder, double start, int frames,
                                                   const InBetweenMaker& maker, const std::filesystem::path& listing,
                                                   ChildSlot& slot) {
    const auto cmds =
        motion_sample_commands(tools.ffmpeg, source, info, options, encoder, start, frames, utf8_from_path(listing));
    MotionStreamSetup setup;
    setup.decoder = cmds.decoder;
    setup.encoder = cmds.encoder;
    setup.target = whole_frame_rate(options.fps);
    Unheard unheard;
    FfmpegRun run;
    try {
        run = run_motion_stream(slot, unheard, maker, setup);
    } catch (const SpawnError&) {
        return std::nullopt;
    }
    slot.throw_if_cancelled();
    if (!run.ok) return std::nullopt;
    std::ifstream in(listing, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return picture_sizes_from(text.str());
}

}  // namespace

std::optional<std::uintmax_t> estimate_output_size(const std::string& source, const MediaInfo& info,
                                                   const ConversionOptions& options, const ToolPaths& tools,
                                                   ChildSlot& slot, const SizeSampling& sampling) {
    if (!info.has_video || !(info.duration > 0) || sampling.pieces <= 0) return std::nullopt;
    int rate = 0;
    try {
        rate = whole_frame_rate(options.fps);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (rate <= 0) return std::nullopt;
    // The AI tool's pictures are not made here: the flow's in-between pictures stand in
    // for them, as they stand in when the tool is missing.
    const bool motion = choose_frame_route(options, info.fps, false) == FrameRoute::motion;
    const int piece_frames = motion ? sampling.motion_frames : sampling.frames;
    if (piece_frames <= 0) return std::nullopt;
    const std::string encoder = encoder_fallbacks(options.codec, false).front();
    const double total_pictures = info.duration * rate;
    // A source shorter than the pieces together is encoded whole, and its size is known.
    const bool whole = total_pictures <= static_cast<double>(sampling.pieces) * piece_frames;
    const int pieces = whole ? 1 : sampling.pieces;
    const int frames = whole ? static_cast<int>(std::ceil(total_pictures)) : piece_frames;
    const int warm_up = whole || motion ? 0 : std::max(0, sampling.warm_up);
    std::unique_ptr<InBetweenMaker> maker;
    std::optional<ScratchDir> dir;
    if (motion) {
        maker = make_motion_maker();
        try {
            dir.emplace("ovri_size_");
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Pieces centred in equal stretches of the length (past an opening title, short of
    // the closing credits), moved to a keyframe nearby.
    const double piece_seconds = static_cast<double>(warm_up + frames) / rate;
    std::vector<double> starts;
    for (int i = 0; i < pieces; ++i)
        starts.push_back(whole ? 0.0 : std::max(0.0, info.duration * (i + 0.5) / pieces - 0.5 * piece_seconds));
    if (!whole) starts = find_piece_starts(tools.ffprobe, source, info, starts, piece_seconds, slot);
    // The pieces are encoded side by side: a short piece keeps the encoder's threads
    // waiting on its look-ahead at the start and the end, which the other piece fills.
    const auto piece = [&](int i) -> std::optional<std::vector<long long>> {
        const double start = starts[static_cast<std::size_t>(i)];
        if (!motion) return direct_piece(source, info, options, tools, encoder, start, frames, warm_up, slot);
        const auto listing = dir->path() / ("pictures-" + std::to_string(i) + ".txt");
        return motion_piece(source, info, options, tools, encoder, start, frames, *maker, listing, slot);
    };
    std::vector<std::future<std::optional<std::vector<long long>>>> running;
    for (int i = 0; i < pieces; ++i) running.push_back(std::async(std::launch::async, piece, i));
    std::vector<std::vector<long long>> sizes;
    bool all_told = true;
    std::exception_ptr failure;  // a cancel, which goes on to the caller
    for (auto& r : running) {
        try {
            auto sizes_of_piece = r.get();
            if (sizes_of_piece)
                sizes.push_back(std::move(*sizes_of_piece));
            else
                all_told = false;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    if (!all_told) return std::nullopt;

    double video = 0;
    if (whole) {
        for (long long s : sizes.front()) video += static_cast<double>(s);
        if (sizes.front().empty()) return std::nullopt;
    } else {
        const auto scaled = scaled_video_bytes(sizes, total_pictures, 10 * rate);
        if (!scaled) return std::nullopt;
        video = *scaled;
    }
    const double sound = info.has_audio ? SOUND_BYTES_PER_SECOND * info.duration : 0;
    return static_cast<std::uintmax_t>(std::llround(video + sound));
}

}  // namespace ovri
