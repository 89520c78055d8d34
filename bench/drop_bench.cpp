// Time from a drop on the page's drop area to the page showing the file's summary,
// and to the page showing its preview strip, on the real window (run it on a
// virtual screen: bash scripts/headless.sh build/drop_bench [runs] [seconds]).
//
// The source is a generated 1080p clip (10 s by default); each run drops a fresh
// copy, so that every run is a new choice. Times are taken in the page's own clock:
// from just before the drop is handed to the toolkit to the first animation frame
// after ovriFileLoaded, and after ovriPreview, have been handled.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/media_info.h"
#include "tests/gui/support/app_session.h"

using namespace ovri;
using namespace ovri::test;
using ovri::bench::median;
using nlohmann::json;

namespace {

// The build's own tools, beside this binary.
const ToolPaths& tools() {
    static const ToolPaths found = resolve_tool_paths();
    return found;
}

// Wraps the page's two globals so that each records when its effect is on screen.
const char* const RECORDER = R"JS((() => {
  const wrap = (name, key) => {
    const inner = window[name];
    window[name] = function () {
      const result = inner.apply(this, arguments);
      const b = window.__bench;
      if (b && b[key] === undefined) requestAnimationFrame(() => { b[key] = performance.now() - b.t0; });
      return result;
    };
  };
  wrap('ovriFileLoaded', 'summary');
  wrap('ovriPreview', 'strip');
  return true;
})())JS";

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;

    ScopedTmpdir tmp;
    TempDir media;
    std::printf("drop_bench: %d runs, %.0f s 1920x1080 30 fps H.264 source\n", runs, seconds);
    const fs::path clip = make_clip(media / "source.mp4", {.seconds = seconds, .width = 1920, .height = 1080});

    std::vector<double> summary_ms, strip_ms, probe_ms;
    bool ok = true;
    AppSession app(tmp.path() / "stderr.txt");
    app.run([&] {
        if (!app.ready_for_drops() || app.eval(RECORDER) != true) {
            ok = false;
            return;
        }
        for (int i = 0; i < runs; ++i) {
            const fs::path copy = media / ("run " + std::to_string(i + 1) + ".mp4");
            fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
            const auto point = app.centre_of("#preview");
            app.eval("(window.__bench = {t0: performance.now()}), 0");
            app.drop_at(point, {copy});
            if (!app.wait_page("window.__bench.summary !== undefined && window.__bench.strip !== undefined",
                               std::chrono::seconds(120))) {
                ok = false;
                return;
            }
            const json b = app.eval("window.__bench");
            summary_ms.push_back(b.at("summary").get<double>());
            strip_ms.push_back(b.at("strip").get<double>());
            std::printf("  run %d: summary shown %.0f ms, strip shown %.0f ms after the drop\n", i + 1,
                        summary_ms.back(), strip_ms.back());

            // For scale: the summary query alone, off the window.
            const auto t = std::chrono::steady_clock::now();
            probe_media(tools().ffprobe, copy.string());
            probe_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
        }
    });
    if (!ok) {
        std::fprintf(stderr, "drop_bench: the page did not get ready or did not show the dropped file\n");
        return 1;
    }
    std::printf("median: summary %.0f ms, strip %.0f ms (summary query alone: %.0f ms)\n", median(summary_ms),
                median(strip_ms), median(probe_ms));
    // A choice costs one ffprobe run at least: the summary's ratio to it is what the
    // program adds on top (target 1.25); the strip's target is 1.2 s for a 10 s source.
    std::printf("ratio: summary / query alone = %.2f (target <= 1.25); strip %.2f s (target <= 1.2 s)\n",
                median(summary_ms) / std::max(1.0, median(probe_ms)), median(strip_ms) / 1000);
    return 0;
}
