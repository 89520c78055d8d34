// What the engine adds to an encode: a generated 1080p clip is converted through the
// conversion job and by the identical ffmpeg command run alone, alternating, and the
// wall-time ratio engine/bare and the host's own CPU time as a share of ffmpeg's are
// printed. Run-to-run noise on a shared machine is several percent, so the median of
// the per-round ratios is printed beside the ratio of the sums.
//   Usage: encode_bench [runs=5] [seconds=10]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <stdexcept>

#include "bench/bench_support.h"
#include "engine/encoder_command.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

using bench::run_or_throw;
using bench::tools;

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wall = 0, host_cpu = 0, child_cpu = 0;
};

// One conversion through the start request, timed until its final report, with the
// route of the bare command: frames repeated.
Sample engine_run(bench::JobBench& job, const fs::path& src) {
    const double self0 = cpu_seconds(RUSAGE_SELF), kids0 = cpu_seconds(RUSAGE_CHILDREN);
    Sample s;
    s.wall = job.convert(src.string(), {{"smooth", false}});
    s.host_cpu = cpu_seconds(RUSAGE_SELF) - self0;
    s.child_cpu = cpu_seconds(RUSAGE_CHILDREN) - kids0;
    return s;
}

// The same ffmpeg command the job builds, run alone with its progress discarded.
Sample bare_run(const fs::path& src, const fs::path& out) {
    std::vector<std::string> cmd{tools().ffmpeg, "-y", "-i", src.string(), "-vf", COLOR_709, "-r", "60"};
    auto tail = encoder_output_args("libx264", "60", out.string(), RateControl::average(15));
    cmd.insert(cmd.end(), tail.begin(), tail.end());
    const double kids0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    run_or_throw(cmd);
    Sample s;
    s.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    s.child_cpu = cpu_seconds(RUSAGE_CHILDREN) - kids0;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    ScratchDir scratch("ovri_bench_");
    const fs::path src = scratch.path() / "source.mp4";
    std::printf("generating a %d s 1080p30 source...\n", seconds);
    run_or_throw({tools().ffmpeg, "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", src.string()});

    bench::JobBench job;
    Sample engine_total, bare_total;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        // Alternate the order so that warm caches favour neither side.
        Sample e, b;
        if (i % 2 == 0) {
            e = engine_run(job, src);
            b = bare_run(src, scratch.path() / "bare.mp4");
        } else {
            b = bare_run(src, scratch.path() / "bare.mp4");
            e = engine_run(job, src);
        }
        std::printf("run %d: engine %.2f s (host cpu %.3f s, ffmpeg cpu %.1f s)  bare %.2f s (ffmpeg cpu %.1f s)\n",
                    i + 1, e.wall, e.host_cpu, e.child_cpu, b.wall, b.child_cpu);
        engine_total.wall += e.wall;
        engine_total.host_cpu += e.host_cpu;
        engine_total.child_cpu += e.child_cpu;
        bare_total.wall += b.wall;
        ratios.push_back(e.wall / b.wall);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median of the rounds' ratios engine/bare: %.4f\n", ratios[ratios.size() / 2]);
    std::printf("wall-time ratio engine/bare (sums): %.4f (target <= 1.02)\n", engine_total.wall / bare_total.wall);
    std::printf("host CPU as a share of ffmpeg's: %.3f%% (target < 1%%)\n",
                100.0 * engine_total.host_cpu / engine_total.child_cpu);
    return 0;
}
