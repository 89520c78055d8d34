// A thousand videos dropped on the real window at once (a folder of them): how long
// until every row is on screen, every summary and every row's picture shown, and how
// responsive the page stays meanwhile. Run it on a virtual screen:
//   bash scripts/headless.sh build/list_page_bench [files=1000]
//
// Responsiveness is taken two ways, side by side with the same page at rest:
//  - the page's own: the gaps between its animation frames (a gap is time the page
//    could neither paint nor handle input);
//  - the host's: the round trip of a small script call into the page, every 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/support/app_session.h"

using namespace ovri;
using namespace ovri::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// Records every animation frame's gap, and the moments the rows, their summaries and
// their pictures are all shown.
const char* const PROBE = R"JS((() => {
  const b = window.__bench = {gaps: [], t0: performance.now()};
  let last = performance.now();
  const tick = now => {
    b.gaps.push(now - last);
    last = now;
    if (!b.stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // The time the page's own handlers of the list's calls take.
  b.handler = [];
  for (const name of ['ovriQueueAdded', 'ovriQueueRow', 'ovriQueuePicture']) {
    const inner = window[name];
    window[name] = function () {
      const t = performance.now();
      const result = inner.apply(this, arguments);
      b.handler.push(performance.now() - t);
      return result;
    };
  }
  return true;
})())JS";

const char* const COUNTS = R"JS((() => {
  const rows = document.querySelectorAll('#queue li');
  const read = document.querySelectorAll('#queue li:not([data-state="reading"])');
  const pics = Array.from(document.querySelectorAll('#queue li img.q-pic')).filter(i => i.complete && i.naturalWidth > 0);
  return [rows.length, read.length, pics.length];
})())JS";

struct Responsiveness {
    std::vector<double> frame_gaps_ms;
    std::vector<double> call_ms;
};

void print_row(const char* what, const Responsiveness& r) {
    const auto long_gaps = std::count_if(r.frame_gaps_ms.begin(), r.frame_gaps_ms.end(), [](double g) { return g > 100; });
    std::printf("%-24s %8.1f %8.1f %8.1f %8ld %10.1f %10.1f\n", what, percentile(r.frame_gaps_ms, 0.5),
                percentile(r.frame_gaps_ms, 0.99), percentile(r.frame_gaps_ms, 1.0), static_cast<long>(long_gaps),
                percentile(r.call_ms, 0.5), percentile(r.call_ms, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
    ScopedTmpdir tmp;
    TempDir media;
    const fs::path folder = media / "holiday";
    fs::create_directories(folder);
    const fs::path clip = make_clip(media / "clip.mp4", {.seconds = 1, .width = 640, .height = 360});
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip %04d.mp4", i + 1);
        fs::create_hard_link(clip, folder / name);  // a thousand videos at no disk cost
    }
    std::printf("list_page_bench: a folder of %d videos (1 s, 640x360) dropped on the window\n", files);

    bool ok = true;
    double rows_s = 0, read_s = 0, pictures_s = 0;
    Responsiveness rest, busy;
    std::vector<double> handler_ms;
    AppSession app(tmp.path() / "stderr.txt");
    app.run([&] {
        if (!app.ready_for_drops() || app.eval(PROBE) != true) {
            ok = false;
            return;
        }
        // The page at rest, for scale.
        auto sample = [&](Responsiveness& into, const std::function<bool()>& until, std::chrono::seconds limit) {
            const auto end = Clock::now() + limit;
            while (!until() && Clock::now() < end) {
                const auto t = Clock::now();
                app.eval("0");
                into.call_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        };
        sample(rest, [] { return false; }, std::chrono::seconds(3));
        json gaps = app.eval("window.__bench.gaps.splice(0)");
        for (const auto& g : gaps) rest.frame_gaps_ms.push_back(g.get<double>());

        const auto t0 = Clock::now();
        app.drop_at(app.centre_of("#preview"), {folder});
        auto since = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
        json counts;
        int reported = 0;
        sample(busy, [&] {
            counts = app.eval(COUNTS);
            if (!counts.is_array()) return false;
            const int rows = counts[0], read = counts[1], pictures = counts[2];
            if (rows >= files && rows_s == 0) rows_s = since();
            if (read >= files && read_s == 0) read_s = since();
            if (pictures >= files && pictures_s == 0) pictures_s = since();
            if (static_cast<int>(since()) / 30 != reported) {
                reported = static_cast<int>(since()) / 30;
                std::printf("  %3.0f s: %d rows, %d read, %d pictures\n", since(), rows, read, pictures);
                std::fflush(stdout);
            }
            return pictures >= files;
        }, std::chrono::seconds(900));
        gaps = app.eval("window.__bench.stop = true, window.__bench.gaps.splice(0)");
        for (const auto& g : gaps) busy.frame_gaps_ms.push_back(g.get<double>());
        for (const auto& h : app.eval("window.__bench.handler")) handler_ms.push_back(h.get<double>());
        if (pictures_s == 0) {
            std::printf("list_page_bench: not every row was shown with its picture (rows, read, pictures): %s\n",
                        counts.dump().c_str());
            ok = false;
        }
    });
    if (!ok) return 1;
    std::printf("every row shown %.2f s, every summary %.1f s (%.0f per second), every picture %.1f s after the drop\n",
                rows_s, read_s, files / std::max(read_s, 1e-3), pictures_s);
    std::printf("%-24s %8s %8s %8s %8s %10s %10s\n", "", "frame", "p99", "max", ">100ms", "call", "call max");
    print_row("page at rest", rest);
    print_row("while the list is read", busy);
    std::printf("(frame gaps and script-call round trips in ms; 16.7 ms is every frame painted)\n");
    double handler_total = 0;
    for (double h : handler_ms) handler_total += h;
    std::printf("the page's handlers of the list's %zu calls: %.2f ms median, %.1f ms max, %.1f s in all\n",
                handler_ms.size(), percentile(handler_ms, 0.5), percentile(handler_ms, 1.0), handler_total / 1000);
    return 0;
}
