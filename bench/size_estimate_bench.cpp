// Quality mode's size estimate against the real output: for each generated source (a
// still photograph, a photograph under camera-like noise, a pan over a photograph, a
// moving 1080p test picture), estimate_output_size's answer and its time, then the
// file the conversion job writes at the same settings (direct route, quality mode):
// the estimate's error in percent (target within 25) and its cost at 1080p (target
// 1.5 s). Needs the photographs: bash scripts/setup_bench.sh once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const int pieces = argc > 2 ? std::atoi(argv[2]) : SizeSampling{}.pieces;
    const int frames = argc > 3 ? std::atoi(argv[3]) : SizeSampling{}.frames;
    if (!fs::exists(kPhotos / "Garden.jpg")) {
        std::fprintf(stderr, "The photographs are missing: run scripts/setup_bench.sh\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / "ovri_size_bench";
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
    std::printf("%.0f s sources at 1080p30 to 60 fps H.264, quality 5; %d pieces of %d pictures\n", seconds, pieces,
                frames);
    std::printf("%-20s %12s %12s %8s %10s\n", "source", "estimate MB", "real MB", "error %", "cost s");
    bench::JobBench job;
    for (const auto& s : sources) {
        const fs::path src = dir / (std::string(s.name) + ".mp4");
        std::vector<std::string> make{bench::tools().ffmpeg, "-v", "error", "-y"};
        make.insert(make.end(), s.input.begin(), s.input.end());
        make.insert(make.end(), {"-t", secs, "-vf", s.filters + ",format=yuv420p", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-crf", "14", src.string()});
        bench::run_or_throw(make);

        const MediaInfo info = probe_media(bench::tools().ffprobe, src.string());
        ConversionOptions options;
        options.smooth = false;
        ChildSlot slot;
        const auto t0 = std::chrono::steady_clock::now();
        const auto estimate = estimate_output_size(src.string(), info, options, bench::tools(), slot, {pieces, frames});
        const double cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        job.convert(src.string(), {{"smooth", false}});
        const fs::path out = output_path_for(src.string(), "60");
        const double real = static_cast<double>(fs::file_size(out));
        const double guess = estimate ? static_cast<double>(*estimate) : 0;
        std::printf("%-20s %12.2f %12.2f %8.1f %10.2f\n", s.name, guess / 1e6, real / 1e6,
                    100.0 * (guess - real) / real, cost);
        std::fflush(stdout);
        fs::remove(out);
    }
    fs::remove_all(dir);
    return 0;
}
