// A queue through the command line against the bare commands: N short generated clips
// converted by one `ovripro-converter --convert --no-smooth` run (the direct route:
// one ffmpeg per file, plus the program's start, source reading and output checks),
// and by the same ffmpeg commands the job builds, run back to back, alternating. The
// throughput ratio is bare time / program time (target >= 0.95).
//   Usage: convert_command_bench [rounds=3] [files=20] [seconds=3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/encoder_command.h"
#include "engine/platform/temp_paths.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

using bench::run_or_throw;
using bench::tools;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The program beside this benchmark, as the build lays them out.
std::string program() { return (fs::read_symlink("/proc/self/exe").parent_path() / "ovripro-converter").string(); }

double program_run(const std::vector<fs::path>& sources) {
    std::vector<std::string> cmd{program(), "--convert", "--no-smooth", "--overwrite"};
    for (const auto& s : sources) cmd.push_back(s.string());
    const auto t0 = Clock::now();
    run_or_throw(cmd);
    return seconds_since(t0);
}

// The command the job builds for a BT.709 source on the repeat route, without its
// progress output, each into a file of its own.
double bare_run(const std::vector<fs::path>& sources, const fs::path& folder) {
    const auto t0 = Clock::now();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::vector<std::string> cmd{tools().ffmpeg, "-y", "-i", sources[i].string(), "-vf", COLOR_709, "-r", "60"};
        auto tail = encoder_output_args("libx264", "60", (folder / ("bare" + std::to_string(i) + ".mp4")).string(),
                                         RateControl::constant(5));
        cmd.insert(cmd.end(), tail.begin(), tail.end());
        run_or_throw(cmd);
    }
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int files = argc > 2 ? std::atoi(argv[2]) : 20;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 3;
    ScratchDir scratch("ovri_bench_");
    std::printf("generating %d sources of %d s, 640x360 at 30 fps...\n", files, seconds);
    std::vector<fs::path> sources;
    for (int i = 0; i < files; ++i) {
        sources.push_back(scratch.path() / ("clip" + std::to_string(i) + ".mp4"));
        run_or_throw({tools().ffmpeg, "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=640x360:rate=30:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
                      "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", sources.back().string()});
    }
    double program_total = 0, bare_total = 0;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so that warm caches favour neither side.
        double p = 0, b = 0;
        if (r % 2 == 0) {
            p = program_run(sources);
            b = bare_run(sources, scratch.path());
        } else {
            b = bare_run(sources, scratch.path());
            p = program_run(sources);
        }
        std::printf("round %d: program %.2f s, bare commands %.2f s, throughput ratio %.4f\n", r + 1, p, b, b / p);
        program_total += p;
        bare_total += b;
        ratios.push_back(b / p);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median of the rounds' throughput ratios program/bare: %.4f\n", ratios[ratios.size() / 2]);
    std::printf("throughput ratio program/bare (sums): %.4f (target >= 0.95)\n", bare_total / program_total);
    return 0;
}
