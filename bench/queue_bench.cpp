// The list of videos, measured side by side in one run:
//  1. adding many files at once: how long until every row exists (one event for the
//     batch), and until every summary is read;
//  2. a run of N short sources through the list against the very ffmpeg commands its
//     jobs ran, run again back to back: the throughput ratio is bare time / list time
//     (target >= 0.95).
//   Usage: queue_bench [files=1000] [runs=20] [seconds=3]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/job_queue.h"
#include "engine/platform/temp_paths.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Counts what the list tells, and keeps the commands its jobs ran.
class Counter final : public EngineEvents {
public:
    void progress(const JobProgress&) override {}
    void job_ended(const JobOutcome& o) override {
        std::lock_guard lock(mu_);
        if (o.end != JobEnd::done) failures.push_back(o.note);
    }
    void output_saved(const SavedOutput&) override {}
    void source_chosen(const std::string&) override {}
    void source_read(const SourceSummary&) override {}
    void preview_ready(const std::vector<fs::path>&) override {}
    void notice(const std::string&) override {}
    void command_started(const std::vector<std::string>& argv) override {
        std::lock_guard lock(mu_);
        commands.push_back(argv);
    }
    void queue_rows_added(const std::vector<QueueRow>& rows) override { added += int(rows.size()); }
    void queue_row_changed(const QueueRow& row) override {
        if (row.state == RowState::waiting || row.state == RowState::unusable) ++read;
    }
    void queue_ended(const QueueTally&) override { ended = true; }

    std::atomic<int> added = 0, read = 0;
    std::atomic<bool> ended = false;
    std::mutex mu_;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> failures;
};

void wait_until(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::string seconds = argc > 3 ? argv[3] : "3";
    const fs::path dir = make_scratch_dir("ovri_queue_bench_");
    const ToolPaths& tools = bench::tools();
    const fs::path clip = dir / "clip.mp4";
    bench::run_or_throw({tools.ffmpeg, "-y", "-v", "error", "-f", "lavfi", "-i",
                         "testsrc2=size=640x360:rate=30:duration=" + seconds, "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=" + seconds, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                         "aac", "-shortest", clip.string()});

    // 1. Many files at once: links to one clip, each read for its own summary.
    {
        fs::create_directories(dir / "many");
        std::vector<std::string> paths;
        for (int i = 0; i < files; ++i) {
            const fs::path link = dir / "many" / ("clip " + std::to_string(i) + ".mp4");
            fs::create_hard_link(clip, link);
            paths.push_back(link.string());
        }
        Counter events;
        CurrentSource source(tools.ffprobe);
        HardwareEncoderCheck hardware;
        JobQueue queue(tools, events, source, hardware);
        const auto t0 = Clock::now();
        queue.add(paths);
        const double shown = seconds_since(t0);
        wait_until([&] { return events.read == files; });
        const double read = seconds_since(t0);
        std::printf("add %d files: every row told after %.3f s; every summary read after %.1f s (%.1f ms a file)\n",
                    files, shown, read, 1000 * read / files);
    }

    // 2. A run of short sources against the same commands back to back.
    {
        fs::create_directories(dir / "run");
        std::vector<std::string> paths;
        for (int i = 0; i < runs; ++i) {
            const fs::path copy = dir / "run" / ("source " + std::to_string(i) + ".mp4");
            fs::copy_file(clip, copy);
            paths.push_back(copy.string());
        }
        Counter events;
        CurrentSource source(tools.ffprobe);
        HardwareEncoderCheck hardware;
        JobQueue queue(tools, events, source, hardware);
        queue.add(paths);
        wait_until([&] { return events.read == runs; });
        ConversionOptions options;
        options.smooth = false;  // one ffmpeg per file: the list's own cost shows
        options.gpu = false;
        const auto t0 = Clock::now();
        queue.start(options);
        wait_until([&] { return bool(events.ended); });
        const double through_list = seconds_since(t0);
        if (!events.failures.empty()) {
            std::fprintf(stderr, "a conversion failed: %s\n", events.failures.front().c_str());
            return 1;
        }
        const auto t1 = Clock::now();
        for (const auto& cmd : events.commands) bench::run_or_throw(cmd);
        const double bare = seconds_since(t1);
        std::printf("%d sources of %s s: list %.2f s, the same %zu commands back to back %.2f s; throughput ratio %.3f "
                    "(target >= 0.95)\n",
                    runs, seconds.c_str(), through_list, events.commands.size(), bare, bare / through_list);
    }
    remove_tree(dir);
    return 0;
}
