// How long a preview strip takes, next to plain ffmpeg decodes of the same source.
//
// Generates a 10-second and a 10-minute 1080p source once into a scratch folder
// (the long one is the short one looped with stream copy, so generating it is quick),
// then for each source measures, over a few runs:
//   strip      from the start of _extract_preview to its page call (probe, ffmpeg,
//              reading and encoding the frames, building the call);
//   decode16   ffmpeg -i src -frames:v 16 -f null -   (the first 16 frames only);
//   span       ffmpeg -t <covered> -i src -f null -   (everything the strip's ffmpeg
//              has to decode: the whole source up to 320 s, else its first 300 s).
// Run from the build folder: ./preview_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/preview_strip.h"
#include "engine/process.h"
#include "engine/temp_paths.h"
#include "engine/tools.h"

using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void run_ffmpeg(const std::vector<std::string>& args) {
    ChildSpec launch;
    launch.argv = {FFMPEG, "-v", "error", "-nostdin"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.out = StdoutMode::Capture;
    launch.err = StderrMode::Capture;
    auto out = start_child(launch)->communicate();
    if (!out || out->exit_code != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", out ? out->err.c_str() : "?");
        std::exit(1);
    }
}

double timed_ffmpeg(const std::vector<std::string>& args) {
    const auto t0 = Clock::now();
    run_ffmpeg(args);
    return seconds_since(t0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* label, const std::string& src) {
    Api api;
    Clock::time_point t0;
    double strip_time = -1;
    std::size_t strip_bytes = 0;
    api.set_page_sink([&](const std::string& script) {
        strip_time = seconds_since(t0);
        strip_bytes = script.size();
    });
    api._set_source(src);

    const double duration = api._duration(src);
    const double covered = std::min(duration > 0 ? duration : 1.0, 320.0);
    const std::string covered_text = std::to_string(covered);

    std::vector<double> strip, first16, span;
    for (int i = 0; i < kRuns; ++i) {
        strip_time = -1;
        t0 = Clock::now();
        ChildSlot slot;
        api._extract_preview(src, slot);
        if (strip_time < 0) {
            std::fprintf(stderr, "%s: no strip was sent\n", label);
            std::exit(1);
        }
        strip.push_back(strip_time);
        first16.push_back(timed_ffmpeg({"-i", src, "-frames:v", "16", "-f", "null", "-"}));
        span.push_back(timed_ffmpeg({"-t", covered_text, "-i", src, "-f", "null", "-"}));
    }
    const double s = median(strip), d = median(first16), c = median(span);
    std::printf("%-14s duration %7.1f s\n", label, duration);
    std::printf("  strip (start to page call)   %7.3f s   (%zu KiB in the call)\n", s, strip_bytes / 1024);
    std::printf("  decode of first 16 frames    %7.3f s   ratio strip/decode16 %6.1fx\n", d, s / d);
    std::printf("  decode of covered %5.0f s    %7.3f s   ratio strip/span     %6.2fx\n", covered, c, s / c);
}

}  // namespace

int main() {
    resolve_tool_paths();
    ScratchDir dir("ovri_bench_");
    const std::string short_src = (dir.path() / "src_10s.mp4").string();
    const std::string long_src = (dir.path() / "src_10min.mp4").string();

    std::printf("generating sources in %s ...\n", dir.path().c_str());
    const auto t0 = Clock::now();
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24:duration=10", "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-y", short_src});
    run_ffmpeg({"-stream_loop", "59", "-i", short_src, "-c", "copy", "-y", long_src});
    std::printf("generated in %.1f s; median of %d runs each\n\n", seconds_since(t0), kRuns);

    measure("10 s 1080p", short_src);
    measure("10 min 1080p", long_src);
    return 0;
}
