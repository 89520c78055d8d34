// The streaming motion route against the routes it replaces, in one run:
//  - speed: a 1080p30 source converted to 120 fps H.264 by the motion route and by
//    ffmpeg's blending (the old route, its command run alone), and to 60 fps with
//    Smooth motion and with frames repeated (targets: 1.5x and 1.3x); and the same
//    picture rendered at 60 fps converted by the job, which only re-encodes it: the
//    encoder's own cost of sixty new pictures a second, where a repeated picture costs
//    it next to nothing, and so the motion route's own cost beyond that;
//  - quality through the encode: a pan over a photograph rendered at 120 fps (the
//    truth), every fourth frame kept as a 30 fps source and converted back; PSNR of the
//    finished file's in-between frames and of its frames at the source's moments against
//    the truth, and the gap between the two (target: within 3 dB);
//  - memory: the peak resident size of this process (which hosts the engine) above
//    idle while a long 1080p source converts (target: 300 MiB).
//   Usage: motion_route_bench [seconds=10] [memory_seconds=60] [photo] [rounds=3]
//   (0 seconds skips that part; the speed runs alternate for that many rounds)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "bench/bench_support.h"
#include "engine/encoder_command.h"
#include "engine/motion/in_between.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

using bench::run_or_throw;
using bench::tools;

long rss_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// The old 120 fps route: ffmpeg's blending, the command run alone, at the job's default quality.
double blend_run(const fs::path& src, const fs::path& out) {
    std::vector<std::string> cmd{tools().ffmpeg, "-y", "-i", src.string(), "-vf",
                                 std::string("minterpolate=fps=120:mi_mode=blend:scd=0,") + COLOR_709, "-r", "120"};
    auto tail = encoder_output_args("libx264", "120", out.string(), RateControl{});
    cmd.insert(cmd.end(), tail.begin(), tail.end());
    const auto t0 = Clock::now();
    run_or_throw(cmd);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Per-frame luma PSNR of file against truth (same rate, same size), split by whether the
// frame lies on a source frame (every step-th) or between two.
struct Split {
    double on_source = 0, between = 0;
};
Split psnr_split(const fs::path& file, const fs::path& truth, int step, const fs::path& stats) {
    run_or_throw({tools().ffmpeg, "-v", "error", "-i", file.string(), "-i", truth.string(), "-filter_complex",
                     "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=" + stats.string(), "-f",
                     "null", "-"});
    std::ifstream in(stats);
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    std::regex n_re("n:([0-9]+)"), y_re("psnr_y:([0-9.]+|inf)");
    for (std::string line; std::getline(in, line);) {
        std::smatch n, y;
        if (!std::regex_search(line, n, n_re) || !std::regex_search(line, y, y_re)) continue;
        const int k = std::stoi(n[1]) - 1;
        const double db = y[1] == "inf" ? 100.0 : std::stod(y[1]);
        const int side = k % step == 0 ? 0 : 1;
        sum[side] += db;
        ++count[side];
    }
    return {count[0] ? sum[0] / count[0] : 0, count[1] ? sum[1] / count[1] : 0};
}

// A picture to pan over: the photograph given, or a generated texture when there is none.
std::vector<std::string> picture_input(const std::string& photo) {
    if (!photo.empty() && fs::exists(photo)) return {"-loop", "1", "-i", photo};
    return {"-f", "lavfi", "-i", "mandelbrot=size=3840x2160:rate=1"};
}

// Pans over the picture by px pixels per truth frame (4 px per source frame) and converts
// the 30 fps source back to 120 and 60 fps; prints the PSNR of on-source and in-between
// frames of each finished file against the truth.
void quality_through_encode(bench::JobBench& job, const fs::path& dir, const std::string& photo, int px) {
    const fs::path truth = dir / "truth.mkv", pan = dir / "pan.mkv", truth60 = dir / "truth60.mkv";
    // Tagged BT.709 like the program's output, so that no colour conversion stands between them.
    const std::vector<std::string> tags{"-color_primaries", "bt709", "-color_trc", "bt709",
                                        "-colorspace",      "bt709", "-color_range", "tv"};
    auto render = picture_input(photo);
    render.insert(render.begin(), {tools().ffmpeg, "-y", "-v", "error"});
    render.insert(render.end(), {"-vf",
                                 "scale=2560:-2,fps=120,crop=1280:720:'min(n*" + std::to_string(px) +
                                     ",iw-ow)':(ih-oh)/2,format=yuv420p",
                                 "-frames:v", "240", "-c:v", "libx264", "-qp", "0"});
    render.insert(render.end(), tags.begin(), tags.end());
    render.push_back(truth.string());
    run_or_throw(render);
    const auto lossless = [&](const std::string& filter, const std::string& rate, const fs::path& out) {
        std::vector<std::string> cmd{tools().ffmpeg, "-y", "-v", "error", "-i", truth.string(), "-vf", filter,
                                     "-r", rate, "-c:v", "libx264", "-qp", "0"};
        cmd.insert(cmd.end(), tags.begin(), tags.end());
        cmd.push_back(out.string());
        run_or_throw(cmd);
    };
    lossless("select='not(mod(n\\,4))',setpts=N/30/TB", "30", pan);
    lossless("select='not(mod(n\\,2))',setpts=N/60/TB", "60", truth60);

    job.convert(pan.string(), {{"fps", "120"}, {"rife", false}});
    fs::rename(dir / "pan_ovri_120fps.mp4", dir / "motion120.mp4");
    blend_run(pan, dir / "blend120.mp4");
    job.convert(pan.string(), {{"fps", "60"}, {"smooth", true}});
    fs::rename(dir / "pan_ovri_60fps.mp4", dir / "motion60.mp4");
    job.convert(pan.string(), {{"fps", "60"}, {"smooth", false}});
    fs::rename(dir / "pan_ovri_60fps.mp4", dir / "repeat60.mp4");
    struct Row {
        const char* name;
        fs::path file;
        const fs::path* truth;
        int step;
    };
    const Row rows[] = {{"120 fps, motion  ", dir / "motion120.mp4", &truth, 4},
                        {"120 fps, blending", dir / "blend120.mp4", &truth, 4},
                        {" 60 fps, motion  ", dir / "motion60.mp4", &truth60, 2},
                        {" 60 fps, repeated", dir / "repeat60.mp4", &truth60, 2}};
    std::printf("quality through the encode, a pan of %d px per source frame over %s (luma PSNR against the truth):\n",
                4 * px, photo.empty() ? "a generated picture" : photo.c_str());
    for (const auto& r : rows) {
        const Split s = psnr_split(r.file, *r.truth, r.step, dir / "stats.txt");
        std::printf("  %s  on source frames %.1f dB, in between %.1f dB, gap %.1f dB (target <= 3)\n", r.name,
                    s.on_source, s.between, s.on_source - s.between);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int memory_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::string photo = argc > 3 ? argv[3] : "";
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    ScratchDir scratch("ovri_bench_");
    const fs::path dir = scratch.path();
    std::printf("in-between frames: %s\n", motion_flow_built() ? "along the motion (optical flow)" : "blended");
    const long idle_kib = rss_kib("VmRSS:");
    bench::JobBench job;

    // ---- memory: first, so that nothing before it raises the peak ----
    if (memory_seconds > 0) {
        const fs::path longer = dir / "long.mp4";
        std::printf("generating a %d s 1080p30 source...\n", memory_seconds);
        run_or_throw({tools().ffmpeg, "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(memory_seconds), "-c:v",
                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", longer.string()});
        const long before = rss_kib("VmRSS:");
        const double t = job.convert(longer.string(), {{"fps", "60"}});
        std::printf("memory: %d s 1080p30 -> 60 fps in %.1f s; peak %.1f MiB, %.1f MiB above idle (%.1f at start)\n",
                    memory_seconds, t, rss_kib("VmHWM:") / 1024.0, (rss_kib("VmHWM:") - idle_kib) / 1024.0,
                    before / 1024.0);
    }

    // ---- speed ----
    if (seconds > 0) {
        const fs::path src = dir / "source.mp4", src60 = dir / "native60.mp4";
        std::printf("generating a %d s 1080p30 source and the same at 60 fps...\n", seconds);
        for (const auto& [file, rate] : {std::pair{src, "30"}, std::pair{src60, "60"}}) {
            run_or_throw({tools().ffmpeg, "-y", "-f", "lavfi", "-i",
                          std::string("testsrc2=size=1920x1080:rate=") + rate + ":duration=" + std::to_string(seconds),
                          "-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", file.string()});
        }
        // Alternating rounds: a busy moment of a shared machine falls on one run, not on
        // one route.
        std::vector<double> motion120, blend120, smooth60, repeat60, native60;
        for (int round = 0; round < rounds; ++round) {
            motion120.push_back(job.convert(src.string(), {{"fps", "120"}, {"rife", false}}));
            blend120.push_back(blend_run(src, dir / "blend.mp4"));
            smooth60.push_back(job.convert(src.string(), {{"fps", "60"}, {"smooth", true}}));
            repeat60.push_back(job.convert(src.string(), {{"fps", "60"}, {"smooth", false}}));
            native60.push_back(job.convert(src60.string(), {{"fps", "60"}}));
        }
        const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
            std::vector<double> r;
            for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
            std::sort(r.begin(), r.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.2f (rounds %.2f-%.2f)", bench::median(r), r.front(), r.back());
            return std::string(text);
        };
        std::printf("speed, median of %d rounds:\n", rounds);
        std::printf("  120 fps: motion %.2f s, blending %.2f s, ratio %s (target <= 1.5)\n", bench::median(motion120),
                    bench::median(blend120), ratios(motion120, blend120).c_str());
        std::printf("   60 fps: smooth %.2f s, repeated %.2f s, ratio %s (target <= 1.3)\n", bench::median(smooth60),
                    bench::median(repeat60), ratios(smooth60, repeat60).c_str());
        std::printf("   60 fps: the same picture at 60 fps re-encoded %.2f s: native/repeated %s (the encoder's share), "
                    "smooth/native %s (the motion route's own)\n",
                    bench::median(native60), ratios(native60, repeat60).c_str(), ratios(smooth60, native60).c_str());
        std::fflush(stdout);
    }

    // ---- quality through the encode: a gentle and a fast pan ----
    for (int step : {2, 6}) quality_through_encode(job, dir, photo, step);
    return 0;
}

