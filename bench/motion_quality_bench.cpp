// How good the motion route's in-between frames are, and what they cost. Sources are
// made from real photographs (MATE's desktop backgrounds, scripts/setup_bench.sh): a
// 120 fps truth rendered by ffmpeg (a camera pan, a zoom, a photo patch moving over a
// still photo, a cut between two pans), every 4th frame kept as the 30 fps source, and
// the 3 frames between each pair rebuilt by: repeating the nearer frame, cross-fading,
// ffmpeg's minterpolate (mi_mode=mci, run by the real ffmpeg on the 30 fps source), and
// the flow maker at a few flow sizes (the luma reduced to at most that width) and DIS presets. Printed: luma PSNR (dB, from the mean
// squared error over all in-between frames of a case; the source frames themselves are
// not counted), the kinds the flow maker chose, then the per-pair study and per-frame
// make cost at 1080p and 640x360 on one thread, and the throughput of one worker per
// core with OpenCV's own thread pool on and off.
//   Usage: motion_quality_bench [seconds=1]   (quality cases are 1280x720)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/motion/flow_maker.h"
#include "engine/motion/in_between.h"
#include "engine/tools.h"

namespace fs = std::filesystem;
using namespace ovri;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kPhotos = "/usr/share/backgrounds/mate/nature";

std::string ffmpeg() {
    static const std::string path = resolve_tool_paths().ffmpeg;
    return path;
}

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

std::string photo(const char* name) { return "'" + (kPhotos / name).string() + "'"; }

std::vector<Picture> read_frames(const fs::path& file, int w, int h) {
    std::vector<Picture> frames;
    std::ifstream in(file, std::ios::binary);
    for (;;) {
        Picture p(w, h);
        if (!in.read(reinterpret_cast<char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()))) break;
        frames.push_back(std::move(p));
    }
    return frames;
}

void write_frames(const fs::path& file, const std::vector<Picture>& frames) {
    std::ofstream out(file, std::ios::binary);
    for (const auto& p : frames)
        out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
}

// ffmpeg renders `frames` frames at 120 fps of a filter graph over looped photos.
std::vector<Picture> render(const fs::path& dir, const std::string& name, const std::vector<std::string>& inputs,
                            const std::string& graph, int w, int h, int frames) {
    std::string cmd = ffmpeg() + " -v error -y";
    for (const auto& i : inputs) cmd += " -loop 1 -framerate 120 -i " + i;
    const fs::path out = dir / (name + ".yuv");
    cmd += " -filter_complex \"" + graph + ",format=yuv420p\" -frames:v " + std::to_string(frames) +
           " -f rawvideo '" + out.string() + "'";
    run(cmd);
    return read_frames(out, w, h);
}

double luma_sq_error(const Picture& a, const Picture& b) {
    double sq = 0;
    const std::size_t n = static_cast<std::size_t>(a.width) * a.height;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a.bytes[i]) - b.bytes[i];
        sq += d * d;
    }
    return sq / static_cast<double>(n);
}

double psnr(double mse) { return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); }

struct Case {
    std::string name;
    std::vector<Picture> truth;   // 120 fps
    std::vector<Picture> mci;     // minterpolate's 120 fps
};

struct Route {
    std::string name;
    std::unique_ptr<InBetweenMaker> maker;  // null: repeat or minterpolate
};

// This thread's CPU time, ms: steadier than wall time on a shared machine.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Per-pair study and per-frame make cost (ms, medians) on the calling thread.
void cost(const fs::path& dir, int w, int h, const FlowSettings& s, const char* label) {
    const auto frames = render(dir, "cost" + std::to_string(w), {photo("Garden.jpg")},
                               "[0:v]scale=2560:-2,crop=" + std::to_string(w) + ":" + std::to_string(h) +
                                   ":x='100+5*n':y='100+2*n',select='not(mod(n\\,4))'",
                               w, h, 33);
    const auto maker = make_motion_maker(s);
    std::vector<double> st, mk, stc, mkc;
    Picture out(w, h);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        auto t0 = Clock::now();
        double c0 = cpu_ms();
        const auto study = maker->study(frames[i], frames[i + 1]);
        st.push_back(ms_since(t0));
        stc.push_back(cpu_ms() - c0);
        for (double t : {0.25, 0.5, 0.75}) {
            t0 = Clock::now();
            c0 = cpu_ms();
            maker->make(frames[i], frames[i + 1], *study, t, out);
            mk.push_back(ms_since(t0));
            mkc.push_back(cpu_ms() - c0);
        }
    }
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("  %-20s %4dx%-4d  study %6.1f ms/pair (cpu %6.1f)   make %6.1f ms/frame (cpu %6.1f)\n", label, w, h,
                median(st), median(stc), median(mk), median(mkc));
}

// 30->120 throughput with one worker per core, OpenCV's pool as set by the caller.
double throughput(const std::vector<Picture>& frames, int workers) {
    const auto maker = make_motion_maker();
    std::atomic<std::size_t> next{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    const std::size_t pairs = (frames.size() - 1) * 2;  // twice round for a steadier figure
    for (int k = 0; k < workers; ++k)
        pool.emplace_back([&] {
            Picture out(frames[0].width, frames[0].height);
            for (std::size_t i; (i = next++) < pairs;) {
                const std::size_t j = i % (frames.size() - 1);
                const auto study = maker->study(frames[j], frames[j + 1]);
                for (double t : {0.25, 0.5, 0.75}) maker->make(frames[j], frames[j + 1], *study, t, out);
            }
        });
    for (auto& th : pool) th.join();
    return static_cast<double>(pairs) / (ms_since(t0) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    if (!fs::exists(kPhotos / "Garden.jpg")) {
        std::fprintf(stderr, "The photographs are missing: run scripts/setup_bench.sh\n");
        return 1;
    }
    if (!motion_flow_built()) {
        std::fprintf(stderr, "This build has no flow (no OpenCV)\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("motion_quality_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int w = 1280, h = 720;
    const int frames = static_cast<int>(std::lround(seconds * 120)) / 4 * 4 + 1;
    const std::string size = std::to_string(w) + ":" + std::to_string(h);

    // ---- the cases: a 120 fps truth each ----
    std::vector<Case> cases;
    cases.push_back({"camera pan", render(dir, "pan", {photo("Garden.jpg")},
                                          "[0:v]crop=" + size + ":x='200+5*n':y='300+2*n'", w, h, frames), {}});
    cases.push_back({"zoom in", render(dir, "zoom", {photo("LadyBird.jpg")},
                                       "[0:v]scale=w='2*trunc(700*(1+0.5*n/120))':h=-2:eval=frame,crop=" + size,
                                       w, h, frames), {}});
    cases.push_back({"object over still", render(dir, "object", {photo("Storm.jpg"), photo("LadyBird.jpg")},
                                                 "[0:v]scale=" + size + "[bg];[1:v]crop=420:300:1480:700[fg];"
                                                 "[bg][fg]overlay=x='120+6*n':y='260-n'",
                                                 w, h, frames), {}});
    {
        // A pan over one photo, then a cut to a pan over another, between source frames.
        const int first = frames / 2 + 2;
        auto a = render(dir, "cut_a", {photo("Garden.jpg")}, "[0:v]crop=" + size + ":x='200+4*n':y='300'", w, h, first);
        auto b = render(dir, "cut_b", {photo("GreenMeadow.jpg")}, "[0:v]crop=" + size + ":x='0':y='100+3*n'", w, h,
                        frames - first);
        a.insert(a.end(), b.begin(), b.end());
        cases.push_back({"cut between pans", std::move(a), {}});
    }

    // ---- minterpolate on each 30 fps source, all at once (the filter is single-threaded) ----
    std::vector<std::future<void>> runs;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::vector<Picture> source;
        for (std::size_t i = 0; i < cases[c].truth.size(); i += 4) source.push_back(cases[c].truth[i]);
        const fs::path src = dir / ("src" + std::to_string(c) + ".yuv"), out = dir / ("mci" + std::to_string(c) + ".yuv");
        write_frames(src, source);
        const std::string cmd = ffmpeg() + " -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(w) + "x" +
                                std::to_string(h) + " -framerate 30 -i '" + src.string() +
                                "' -vf minterpolate=fps=120:mi_mode=mci -f rawvideo '" + out.string() + "'";
        runs.push_back(std::async(std::launch::async, [cmd] { run(cmd); }));
    }
    for (auto& r : runs) r.get();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        cases[c].mci = read_frames(dir / ("mci" + std::to_string(c) + ".yuv"), w, h);
        // minterpolate's frame 4k is source frame k: check the alignment once.
        if (cases[c].mci.size() > 4 && luma_sq_error(cases[c].mci[4], cases[c].truth[4]) > 0.5)
            std::fprintf(stderr, "note: minterpolate's frames are not aligned with the truth in %s\n",
                         cases[c].name.c_str());
    }

    // ---- the routes ----
    std::vector<Route> routes;
    routes.push_back({"repeat", nullptr});
    routes.push_back({"blend", make_blending_maker()});
    routes.push_back({"mci", nullptr});
    const struct {
        const char* name;
        FlowSettings s;
    } flows[] = {
        {"flow default", FlowSettings{}},
        {"flow 320 refine 2", {320, 1, 2}},
        {"flow 320 refine 1", {320, 1, 1}},
        {"flow 320 refine 0", {320, 1, 0}},
        {"flow 640 fast", {640, 1}},
        {"flow 960 fast", {960, 1}},
        {"flow 640 medium", {640, 2}},
        {"flow 640 ultrafast", {640, 0}},
    };
    for (const auto& f : flows) routes.push_back({f.name, make_motion_maker(f.s)});

    std::printf("Luma PSNR (dB) of the in-between frames against the 120 fps truth, %dx%d, %d source frames a case\n",
                w, h, (frames - 1) / 4 + 1);
    std::printf("%-20s", "case");
    for (const auto& r : routes) std::printf(" %10.10s", r.name.c_str());
    std::printf("   kinds (default flow: motion/blend/cut)\n");
    Picture out(w, h);
    for (const auto& c : cases) {
        std::printf("%-20s", c.name.c_str());
        std::string kinds;
        for (const auto& r : routes) {
            double sum = 0;
            int n = 0, counts[3] = {0, 0, 0};
            for (std::size_t k = 0; k + 4 < c.truth.size(); k += 4) {
                const Picture &a = c.truth[k], &b = c.truth[k + 4];
                std::unique_ptr<PairStudy> study;
                if (r.maker) study = r.maker->study(a, b);
                if (study) ++counts[static_cast<int>(study->kind)];
                for (int j = 1; j < 4; ++j) {
                    const double t = j / 4.0;
                    if (r.name == "repeat")
                        repeat_nearer(a, b, t, out);
                    else if (r.name == "mci")
                        out = k + j < c.mci.size() ? c.mci[k + j] : b;
                    else
                        r.maker->make(a, b, *study, t, out);
                    sum += luma_sq_error(out, c.truth[k + j]);
                    ++n;
                }
            }
            std::printf(" %10.2f", psnr(sum / n));
            if (r.name == "flow default")
                kinds = std::to_string(counts[0]) + "/" + std::to_string(counts[1]) + "/" + std::to_string(counts[2]);
        }
        std::printf("   %s\n", kinds.c_str());
    }

    // ---- cost on one thread ----
    std::printf("\nCost on one thread (OpenCV's pool off), medians, wall and this thread's CPU time:\n");
    const int pool = cv::getNumThreads();
    cv::setNumThreads(1);
    for (const auto& f : flows) {
        for (const auto& [cw, ch] : {std::pair{1920, 1080}, std::pair{640, 360}}) cost(dir, cw, ch, f.s, f.name);
    }

    // ---- one worker per core, OpenCV's pool on and off ----
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto frames1080 = render(dir, "tp", {photo("Garden.jpg")},
                                   "[0:v]scale=2560:-2,crop=1920:1080:x='100+5*n':y='100+2*n',select='not(mod(n\\,4))'",
                                   1920, 1080, 17);
    std::printf("\n1080p 30->120 throughput (pairs/s, each a study and 3 makes), %d cores:\n", cores);
    for (const int workers : {1, cores}) {
        for (const int threads : {1, pool}) {
            cv::setNumThreads(threads);
            std::printf("  %d worker(s), OpenCV pool of %d: %6.1f pairs/s\n", workers, threads,
                        throughput(frames1080, workers));
        }
    }
    cv::setNumThreads(pool);
    fs::remove_all(dir);
    return 0;
}
