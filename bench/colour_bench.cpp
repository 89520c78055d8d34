// What colour conversion costs an encode: generated 1080p sources of three colour
// descriptions (10-bit HLG BT.2020, BT.709 full range, BT.601) are encoded with the
// conversion the job puts in front of COLOR_709 and with COLOR_709 alone (the plain
// relabelling), alternating, with the job's own output tail. For the HLG source the
// float chain through ffmpeg's tonemap filter (same Moebius curve) runs beside them as
// the reference the lookup-table chain was chosen against, and the lookup-table chain
// without its dither, which shows how much of the cost is x264 coding the dither noise.
// Printed per source: wall-time ratio converting/relabelling (median of the rounds and
// ratio of the sums) and the ratio of ffmpeg's CPU time, which a busy machine disturbs
// less than wall time.
//   Usage: colour_bench [runs=3] [seconds=4]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/api.h"
#include "engine/colour_conversion.h"
#include "bench/bench_support.h"
#include "engine/media_info.h"
#include "engine/colour_description.h"
#include "engine/encoder_command.h"
#include "engine/platform/process.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
using bench::run_or_throw;
using bench::tools;

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wall = 0, cpu = 0;
};

// The direct route's 60 fps libx264 encode with the given filter chain.
Sample encode(const fs::path& src, const std::string& filters, const fs::path& out) {
    std::vector<std::string> cmd{tools().ffmpeg, "-y", "-i", src.string(), "-vf", filters, "-r", "60"};
    auto tail = encoder_output_args("libx264", "60", out.string(), RateControl::average(15));
    cmd.insert(cmd.end(), tail.begin(), tail.end());
    const double cpu0 = children_cpu_seconds();
    const auto t0 = Clock::now();
    run_or_throw(cmd);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), children_cpu_seconds() - cpu0};
}

struct Variant {
    std::string name;
    std::string filters;
    Sample total;
    std::vector<double> wall_ratios;
};

// Alternates the variants (the first is the relabelling) for `runs` rounds, rotating
// their order so that warm caches favour none, and prints the ratios to the first.
void compare(const std::string& title, const fs::path& src, std::vector<Variant> variants, int runs,
             const fs::path& scratch, const char* target) {
    std::printf("\n%s\n", title.c_str());
    for (int r = 0; r < runs; ++r) {
        std::vector<Sample> round(variants.size());
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(r)) % variants.size();
            round[i] = encode(src, variants[i].filters, scratch / "out.mp4");
        }
        std::printf("  round %d:", r + 1);
        for (std::size_t i = 0; i < variants.size(); ++i) {
            variants[i].total.wall += round[i].wall;
            variants[i].total.cpu += round[i].cpu;
            variants[i].wall_ratios.push_back(round[i].wall / round[0].wall);
            std::printf("  %s %.2f s (cpu %.1f s)", variants[i].name.c_str(), round[i].wall, round[i].cpu);
        }
        std::printf("\n");
    }
    for (std::size_t i = 1; i < variants.size(); ++i) {
        std::printf("  %s / %s: wall median %.3f, wall sums %.3f, cpu sums %.3f%s\n", variants[i].name.c_str(),
                    variants[0].name.c_str(), median(variants[i].wall_ratios),
                    variants[i].total.wall / variants[0].total.wall, variants[i].total.cpu / variants[0].total.cpu,
                    i == 1 ? target : "");
    }
}

// A 1080p30 source from testsrc2, written by zscale into the given description.
fs::path make_source(const fs::path& file, int seconds, const std::string& zscale, const std::string& pix_fmt,
                     const std::vector<std::string>& codec_and_tags) {
    std::vector<std::string> cmd{tools().ffmpeg, "-y", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds), "-vf",
                                 "format=gbrp,zscale=tin=709:pin=709:t=709:p=709:" + zscale + ",format=" + pix_fmt};
    cmd.insert(cmd.end(), codec_and_tags.begin(), codec_and_tags.end());
    cmd.push_back(file.string());
    run_or_throw(cmd);
    return file;
}

std::string conversion_for(const fs::path& src) {
    const MediaInfo info = probe_media(tools().ffprobe, src.string());
    if (!info.has_video) throw std::runtime_error("cannot read the colour description of " + src.string());
    const std::string f = colour_conversion_filter(info.colour);
    if (f.empty()) throw std::runtime_error("no conversion for " + src.string());
    return f + "," + COLOR_709;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
    ScratchDir scratch("ovri_bench_");
    std::printf("generating %d s 1080p30 sources...\n", seconds);
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const fs::path hlg = make_source(
        scratch.path() / "hlg.mp4", seconds, "t=arib-std-b67:p=2020:m=2020_ncl:r=limited:npl=203", "yuv420p10le",
        {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-color_range", "tv",
         "-colorspace", "bt2020nc", "-color_trc", "arib-std-b67", "-color_primaries", "bt2020"});
    const fs::path full = make_source(scratch.path() / "full.mp4", seconds, "m=709:r=full", "yuvj420p",
                                      with(x264, {"-color_range", "pc", "-colorspace", "bt709", "-color_trc", "bt709",
                                                  "-color_primaries", "bt709"}));
    const fs::path sd = make_source(scratch.path() / "bt601.mp4", seconds, "m=170m:r=limited", "yuv420p",
                                    with(x264, {"-color_range", "tv", "-colorspace", "smpte170m", "-color_trc",
                                                "smpte170m", "-color_primaries", "smpte170m"}));

    const std::string relabel = COLOR_709;
    const std::string float_chain =
        "zscale=t=linear:p=709:npl=203,format=gbrpf32le,tonemap=mobius:param=0.6:peak=4.926:desat=0,"
        "zscale=t=709:m=709:r=limited:d=ordered,format=yuv420p," +
        relabel;
    // The same chain without its dither, to show what the dither's noise costs x264.
    std::string undithered = conversion_for(hlg);
    undithered.erase(undithered.find(":d=ordered"), std::string(":d=ordered").size());
    compare("10-bit HLG BT.2020, 1080p (tone mapping):", hlg,
            {{"relabel", relabel, {}, {}},
             {"lut chain", conversion_for(hlg), {}, {}},
             {"float tonemap chain", float_chain, {}, {}},
             {"lut chain undithered", undithered, {}, {}}},
            runs, scratch.path(), "  (target <= 1.3)");
    compare("BT.709 full range, 1080p (range only):", full,
            {{"relabel", relabel, {}, {}}, {"converting", conversion_for(full), {}, {}}}, runs, scratch.path(),
            "  (target <= 1.05)");
    compare("BT.601 limited, 1080p (matrix only):", sd,
            {{"relabel", relabel, {}, {}}, {"converting", conversion_for(sd), {}, {}}}, runs, scratch.path(),
            "  (target <= 1.05)");
    return 0;
}
