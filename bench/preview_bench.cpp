// How long a preview strip takes, next to the bare ffmpeg command it runs and to the
// other ways of finding its frames, all measured side by side in one run.
//
// Generates three 1080p sources once into a scratch folder:
//   10 s          one keyframe (x264's default keyframe distance is longer);
//   10 min        that clip looped with stream copy: a keyframe every 10 s;
//   10 min dense  a clip with a keyframe every second, looped the same way.
// Then, for a few rounds, for each source (described once by probe_media, as the
// program keeps it with the current source):
//   strip       preview_strip_script: scratch folder, ffmpeg, reading the frames,
//               building the page call, removing the folder;
//   bare        the same ffmpeg command alone, at the same priority;
//   and bare ffmpeg runs of each way to find the frames:
//   every pic   decode every picture, select the first of each step;
//   keyframes   read and decode keyframes only, same select;
//   seek/frame  16 inputs, each "-ss T" to the keyframe before moment T, 16 outputs;
//   with ffmpeg's CPU time besides the wall time (the machine may be shared).
// Targets: strip <= 1.0 s for the 10-min source; strip / bare <= 1.05.
// Run from the build folder: ./preview_bench [rounds]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/api.h"
#include "engine/media_info.h"
#include "util/text_utils.h"
#include "engine/preview_strip.h"
#include "engine/platform/process.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"
#include "shell/page_script.h"

using namespace ovri;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The build's own tools, beside this binary.
const ToolPaths& tools() {
    static const ToolPaths found = resolve_tool_paths();
    return found;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void run_ffmpeg(const std::vector<std::string>& args) {
    ChildSpec launch;
    launch.argv = {tools().ffmpeg, "-v", "error", "-nostdin"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    auto out = start_child(launch)->communicate();
    if (!out || out->exit_code != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", out ? out->err.c_str() : "?");
        std::exit(1);
    }
}

// CPU time of all waited-for children so far, user and system.
double children_cpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::string> every_picture_command(const std::string& src, const fs::path& dir, double duration) {
    return preview_command(tools().ffmpeg, src, dir, {PreviewMethod::EveryPicture, duration});
}

std::vector<std::string> keyframes_command(const std::string& src, const fs::path& dir, double duration) {
    return preview_command(tools().ffmpeg, src, dir, {PreviewMethod::Keyframes, duration});
}

// One input per moment, each seeking to the keyframe at or before it and decoding
// one picture there, one decoder thread each (more threads only cost more here).
std::vector<std::string> seek_per_frame_command(const std::string& src, const fs::path& dir, double duration) {
    std::vector<std::string> argv{tools().ffmpeg, "-y"};
    for (int i = 0; i < PREVIEW_FRAMES; ++i) {
        argv.insert(argv.end(), {"-threads", "1", "-noaccurate_seek", "-ss",
                                 format_fixed(i * duration / PREVIEW_FRAMES, 6), "-i", src});
    }
    for (int i = 0; i < PREVIEW_FRAMES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.jpg", i + 1);
        argv.insert(argv.end(), {"-map", std::to_string(i) + ":V:0", "-vf", "scale=-2:600", "-fps_mode",
                                 "passthrough", "-frames:v", "1", "-q:v", "4", "-update", "1", (dir / name).string()});
    }
    return argv;
}

struct Run {
    double seconds = 0;
    double cpu = 0;  // ffmpeg's CPU time
    std::size_t frames = 0;
    std::size_t distinct = 0;  // frames with different bytes
};

// A bare command into a fresh scratch folder, at the strip's priority.
Run run_bare(const std::vector<std::string>& argv, const fs::path& dir) {
    ChildSpec launch;
    launch.argv = argv;
    launch.low_priority = true;
    const double cpu0 = children_cpu();
    const auto t0 = Clock::now();
    start_child(launch)->wait();
    Run r;
    r.seconds = seconds_since(t0);
    r.cpu = children_cpu() - cpu0;
    std::set<std::string> contents;
    for (const auto& f : preview_frame_files(dir)) {
        std::ifstream in(f, std::ios::binary);
        contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
        ++r.frames;
    }
    r.distinct = contents.size();
    return r;
}

using CommandFor = std::vector<std::string> (*)(const std::string&, const fs::path&, double);

struct Source {
    const char* label;
    std::string path;
    MediaInfo info;
    std::vector<double> strip, bare, added;
    std::size_t strip_bytes = 0;
    std::vector<std::vector<Run>> ways;  // per way, per round
};

const struct {
    const char* name;
    CommandFor command;
} kWays[] = {{"every pic", every_picture_command},
             {"keyframes", keyframes_command},
             {"seek/frame", seek_per_frame_command}};

constexpr double kEveryPictureLimit = 60.0;  // seconds of source

void measure_round(Source& s, int round) {
    const PreviewPlan plan = preview_plan(s.info);
    const auto strip = [&] {
        const auto t0 = Clock::now();
        ChildSlot slot;
        std::string script;
        extract_preview_frames(tools().ffmpeg, s.path, s.info, slot,
                               [&](const std::vector<fs::path>& frames) { script = preview_script(frames); });
        s.strip.push_back(seconds_since(t0));
        s.strip_bytes = script.size();
    };
    const auto bare = [&] {
        // Besides the bare command, what the strip adds to it: making the scratch
        // folder, turning the frames into the page call, removing the folder.
        auto t0 = Clock::now();
        auto dir = std::make_unique<ScratchDir>(PREVIEW_SCRATCH_PREFIX);
        double added = seconds_since(t0);
        s.bare.push_back(run_bare(preview_command(tools().ffmpeg, s.path, dir->path(), plan), dir->path()).seconds);
        t0 = Clock::now();
        const std::string script = preview_script(preview_frame_files(dir->path()));
        dir.reset();
        added += seconds_since(t0);
        s.added.push_back(added);
    };
    // Alternate the order, so that neither always runs on a cache the other warmed.
    if (round % 2 == 0) {
        strip();
        bare();
    } else {
        bare();
        strip();
    }
    s.ways.resize(std::size(kWays));
    for (std::size_t w = 0; w < std::size(kWays); ++w) {
        // Decoding every picture of 10 minutes takes about 40 s: the sum is known
        // without doing it round after round.
        if (kWays[w].command == every_picture_command && s.info.duration > kEveryPictureLimit) continue;
        ScratchDir dir("ovri_bench_way_");
        s.ways[w].push_back(run_bare(kWays[w].command(s.path, dir.path(), s.info.duration), dir.path()));
    }
}

void report(const Source& s) {
    const PreviewPlan plan = preview_plan(s.info);
    const double strip = median(s.strip), bare = median(s.bare);
    std::vector<double> paired;  // each round's strip over its own bare run
    for (std::size_t i = 0; i < s.strip.size(); ++i) paired.push_back(s.strip[i] / s.bare[i]);
    std::printf("%s: %.1f s, %dx%d at %.2f fps; plan: %s over %.1f s\n", s.label, s.info.duration, s.info.width,
                s.info.height, s.info.fps, plan.method == PreviewMethod::Keyframes ? "keyframes" : "every picture",
                plan.span);
    std::printf("  strip %6.3f s   bare command %6.3f s   strip/bare %5.3f (median of rounds %5.3f)   %zu KiB call\n",
                strip, bare, strip / bare, median(paired), s.strip_bytes / 1024);
    std::printf("  added to ffmpeg by the strip: %.1f ms (scratch folder, page call, removal)\n",
                1000 * median(s.added));
    for (std::size_t w = 0; w < s.ways.size(); ++w) {
        if (s.ways[w].empty()) {
            std::printf("  %-10s not run (over %.0f s of source)\n", kWays[w].name, kEveryPictureLimit);
            continue;
        }
        std::vector<double> t, cpu;
        for (const auto& r : s.ways[w]) {
            t.push_back(r.seconds);
            cpu.push_back(r.cpu);
        }
        const Run& last = s.ways[w].back();
        std::printf("  %-10s %6.3f s   cpu %6.3f s   %2zu frames, %2zu distinct\n", kWays[w].name, median(t),
                    median(cpu), last.frames, last.distinct);
    }
}

void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    ScratchDir dir("ovri_bench_");
    const std::string short_src = (dir.path() / "src_10s.mp4").string();
    const std::string long_src = (dir.path() / "src_10min.mp4").string();
    const std::string dense_short = (dir.path() / "dense_10s.mp4").string();
    const std::string dense_src = (dir.path() / "dense_10min.mp4").string();

    std::printf("generating sources in %s ...\n", dir.path().c_str());
    const auto t0 = Clock::now();
    const std::string testsrc = "testsrc2=size=1920x1080:rate=24:duration=10";
    run_ffmpeg({"-f", "lavfi", "-i", testsrc, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y",
                short_src});
    run_ffmpeg({"-stream_loop", "59", "-i", short_src, "-c", "copy", "-y", long_src});
    run_ffmpeg({"-f", "lavfi", "-i", testsrc, "-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                "keyint=24:min-keyint=24:scenecut=0", "-pix_fmt", "yuv420p", "-y", dense_short});
    run_ffmpeg({"-stream_loop", "59", "-i", dense_short, "-c", "copy", "-y", dense_src});
    fs::remove(dense_short);
    std::printf("generated in %.1f s; median of %d rounds, all at the strip's low priority\n", seconds_since(t0),
                rounds);
    print_load("before");

    std::vector<Source> sources{{"10 s 1080p (1 keyframe)", short_src},
                                {"10 min 1080p (keyframe every 10 s)", long_src},
                                {"10 min 1080p (keyframe every 1 s)", dense_src}};
    for (auto& s : sources) s.info = probe_media(tools().ffprobe, s.path);
    for (int r = 0; r < rounds; ++r) {
        for (auto& s : sources) measure_round(s, r);
    }

    std::printf("\n");
    for (const auto& s : sources) report(s);
    print_load("after");
    const double long_strip = median(sources[1].strip);
    std::printf("\n10-min strip %.3f s (target <= 1.0 s); strip/bare %.3f, %.3f, %.3f (target <= 1.05)\n",
                long_strip, median(sources[0].strip) / median(sources[0].bare),
                median(sources[1].strip) / median(sources[1].bare), median(sources[2].strip) / median(sources[2].bare));
    return 0;
}
