// Quality mode's size estimate against the real output: for each generated source (a
// still photograph, a photograph under camera-like noise, a pan over a photograph, a
// moving 1080p test picture), estimate_output_size's answer and its time, then the
// file the conversion job writes at the same settings, by the route the job takes with
// Smooth motion on (in-between pictures) and, at 60 fps, off (frames repeated): the
// estimate's error in percent (target within 25) and its cost at 1080p (target 1.5 s).
// With OVRI_BENCH_KEEP set to a folder, the sources and the real sizes are kept there
// and reused by the next run, so a change to the estimate alone is measured quickly.
// Needs the photographs: bash scripts/setup_bench.sh once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/child_slot.h"
#include "engine/conversion_options.h"
#include "engine/media_info.h"
#include "engine/output_file.h"
#include "engine/size_estimate.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

const fs::path kPhotos = "/usr/share/backgrounds/mate/nature";

struct Source {
    const char* name;
    std::vector<std::string> input;  // ffmpeg's input arguments
    std::string filters;
};

std::string photo(const char* name) { return (kPhotos / name).string(); }

// The size of the file the job writes for src with options, read back from keep when
// an earlier run stored it there.
double real_size(bench::JobBench& job, const fs::path& src, const nlohmann::json& options, const std::string& fps,
                 const fs::path& keep) {
    if (fs::exists(keep)) {
        std::ifstream in(keep);
        double size = 0;
        if (in >> size && size > 0) return size;
    }
    job.convert(src.string(), options);
    const fs::path out = output_path_for(src.string(), fps);
    const double size = static_cast<double>(fs::file_size(out));
    fs::remove(out);
    std::ofstream(keep) << static_cast<long long>(size) << "\n";
    return size;
}

struct Estimate {
    double bytes = 0;
    double seconds = 0;
};

Estimate estimate(const fs::path& src, const MediaInfo& info, const ConversionOptions& options,
                  const SizeSampling& sampling) {
    ChildSlot slot;
    const auto t0 = std::chrono::steady_clock::now();
    const auto answer = estimate_output_size(src.string(), info, options, bench::tools(), slot, sampling);
    const double cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {answer ? static_cast<double>(*answer) : 0, cost};
}

void print_row(const char* source, const char* route, const Estimate& e, double real) {
    std::printf("%-20s %-9s %12.2f %10.2f %8.1f %8.2f\n", source, route, e.bytes / 1e6, real / 1e6,
                100.0 * (e.bytes - real) / real, e.seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const SizeSampling defaults;
    const int pieces = argc > 2 ? std::atoi(argv[2]) : defaults.pieces;
    const int frames = argc > 3 ? std::atoi(argv[3]) : defaults.frames;
    const std::string codec = argc > 4 ? argv[4] : "h264";
    const std::string fps = argc > 5 ? argv[5] : "60";
    const int motion_frames = argc > 6 ? std::atoi(argv[6]) : defaults.motion_frames;
    const int warm_up = argc > 7 ? std::atoi(argv[7]) : defaults.warm_up;
    if (!fs::exists(kPhotos / "Garden.jpg")) {
        std::fprintf(stderr, "The photographs are missing: run scripts/setup_bench.sh\n");
        return 1;
    }
    const char* keep_env = std::getenv("OVRI_BENCH_KEEP");
    const bool keep = keep_env && *keep_env;
    const fs::path dir = keep ? fs::path(keep_env) : fs::temp_directory_path() / "ovri_size_bench";
    fs::create_directories(dir);
    const std::string secs = std::to_string(seconds);
    const std::vector<Source> sources = {
        {"still photo", {"-loop", "1", "-framerate", "30", "-i", photo("Garden.jpg")}, "scale=1920:1080"},
        {"noisy camera", {"-loop", "1", "-framerate", "30", "-i", photo("RainDrops.jpg")},
         "scale=1920:1080,noise=alls=14:allf=t+u"},
        {"pan over photo", {"-loop", "1", "-framerate", "30", "-i", photo("LadyBird.jpg")},
         "scale=3840:-2,crop=1920:1080:x='t/" + secs + "*(iw-1920)':y='(ih-1080)/2'"},
        {"1080p test picture", {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30"}, "null"},
    };
    std::printf("%.0f s sources at 1080p30 to %s fps %s, quality 5; %d pieces of %d pictures after %d uncounted, %d "
                "with in-between pictures\n",
                seconds, fps.c_str(), codec == "h265" ? "H.265" : "H.264", pieces, frames, warm_up, motion_frames);
    std::printf("%-20s %-9s %12s %10s %8s %8s\n", "source", "route", "estimate MB", "real MB", "error %", "cost s");
    bench::JobBench job;
    for (const auto& s : sources) {
        const std::string stem = std::string(s.name) + " " + secs;
        const fs::path src = dir / (stem + ".mp4");
        if (!keep || !fs::exists(src)) {
            std::vector<std::string> make{bench::tools().ffmpeg, "-v", "error", "-y"};
            make.insert(make.end(), s.input.begin(), s.input.end());
            make.insert(make.end(), {"-t", secs, "-vf", s.filters + ",format=yuv420p", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-crf", "14", src.string()});
            bench::run_or_throw(make);
        }
        const MediaInfo info = probe_media(bench::tools().ffprobe, src.string());
        ConversionOptions options;
        options.fps = fps;
        options.codec = codec;
        const std::string real_stem = stem + " " + codec + " " + fps;

        // Smooth motion on, the default: in-between pictures.
        const Estimate smooth = estimate(src, info, options, {pieces, frames, motion_frames, warm_up});
        const nlohmann::json asked{{"fps", fps}, {"codec", codec}};
        print_row(s.name, "motion", smooth,
                  real_size(job, src, asked, fps, dir / (real_stem + " motion.size")));
        if (fps == "60") {
            options.smooth = false;
            const Estimate repeat = estimate(src, info, options, {pieces, frames, motion_frames, warm_up});
            nlohmann::json off = asked;
            off["smooth"] = false;
            print_row(s.name, "repeat", repeat, real_size(job, src, off, fps, dir / (real_stem + " repeat.size")));
        }
    }
    if (!keep) fs::remove_all(dir);
    return 0;
}
