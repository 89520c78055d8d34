// Raw 1080p frames streamed through a child's pipes, next to the same ffmpeg work with
// a file or the null device in place of the pipe, alternating in one run: bytes per
// second and the ratio pipe/bare. Both pipe sizes are measured, and reading through a
// GIO stream beside reading the descriptor.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "engine/platform/process.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"

namespace fs = std::filesystem;
using namespace ovri;
using bench::median;
using Clock = std::chrono::steady_clock;

namespace {

// One byte of luma per pixel plus two chroma planes of a quarter size each: 2,073,600 * 3 / 2 =
// 3,110,400 bytes.
constexpr std::size_t FRAME_BYTES = 1920 * 1080 * 3 / 2;  // yuv420p
constexpr int DISTINCT_FRAMES = 8;

// The static is filled on the first call, which main makes while generating the frames, so no
// timed run pays for the lookup.
const std::string& ffmpeg() {
    static const std::string path = resolve_tool_paths().ffmpeg;
    return path;
}

std::vector<std::string> ffmpeg_args(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{ffmpeg(), "-hide_banner", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args);
    return argv;
}

// Raw video has no header, so ffmpeg must be told format, size and rate; as input options they
// have to stand before the -i they describe.
const std::vector<std::string> RAW_INPUT = {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r", "30"};

// Takes its first list by value and extends that copy, so a source list shared by several variants
// stays unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Waits for the child first, then turns a non-zero exit into an exception carrying the stderr
// tail, which launch_of asks for. The exception ends the whole benchmark in main's handler.
void check_exit(ChildProcess& child, const char* what) {
    if (const int code = child.wait(); code != 0)
        throw std::runtime_error(std::string(what) + ": ffmpeg exited " + std::to_string(code) + ": " + child.stderr_tail());
}

ChildSpec launch_of(std::vector<std::string> argv, StdinMode in, StdoutMode out, std::size_t pipe_bytes) {
    ChildSpec launch;
    launch.argv = std::move(argv);
    launch.in = in;
    launch.out = out;
    launch.err = StderrMode::Tail;
    launch.stream_pipe_bytes = pipe_bytes;
    return launch;
}

// Frames written with write_all into ffmpeg, which decodes them to nothing.
void write_through_pipe(const std::string& frames, int count, std::size_t pipe_bytes) {
    auto child = start_child(launch_of(concat(ffmpeg_args({}), concat(RAW_INPUT, {"-i", "pipe:0", "-f", "null", "-"})),
                                  StdinMode::Pipe, StdoutMode::Discard, pipe_bytes));
    // The frame index wraps: i = 9 sends frame 1, starting at byte 3,110,400. The buffer must
    // therefore hold all DISTINCT_FRAMES frames.
    for (int i = 0; i < count; ++i) {
        if (!child->write_all(frames.data() + (i % DISTINCT_FRAMES) * FRAME_BYTES, FRAME_BYTES))
            throw std::runtime_error("write_all failed: " + child->stderr_tail());
    }
    // ffmpeg finishes a raw stream only at end of input, so the pipe must be closed before
    // waiting; the other order would leave both processes waiting for each other.
    child->close_input();
    check_exit(*child, "writing");
}

// The same frames read by ffmpeg from a file (in the page cache), looped.
void read_from_file(const fs::path& file, int count) {
    // -stream_loop counts the repeats after the first pass: for 240 frames, 240 / 8 - 1 = 29
    // repeats make 30 passes of 8. This matches only when count is a multiple of DISTINCT_FRAMES.
    auto argv = concat(ffmpeg_args({"-stream_loop", std::to_string(count / DISTINCT_FRAMES - 1)}),
                       concat(RAW_INPUT, {"-i", file.string(), "-f", "null", "-"}));
    auto child = start_child(launch_of(argv, StdinMode::Null, StdoutMode::Discard, 0));
    check_exit(*child, "bare writing");
}

// Builds a command without its output, which the callers append. Any name but "testsrc2" selects
// the looped raw file. The trailing -frames:v is an output option and applies to the output added
// after it.
std::vector<std::string> frame_source(const std::string& source, const fs::path& raw_file, int count) {
    if (source == "testsrc2")
        return ffmpeg_args({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v", std::to_string(count)});
    return concat(ffmpeg_args({"-stream_loop", std::to_string(count / DISTINCT_FRAMES - 1)}),
                  concat(RAW_INPUT, {"-i", raw_file.string()}));
}

// Frames read with read_bytes, a frame's worth at a time, as a consumer would.
void read_through_pipe(const std::vector<std::string>& source, int count, std::size_t pipe_bytes) {
    auto child = start_child(launch_of(concat(source, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"}), StdinMode::Null,
                                  StdoutMode::Bytes, pipe_bytes));
    std::vector<char> frame(FRAME_BYTES);
    // A read may return less than a frame, so bytes are summed until a read gives 0. The pipe is
    // drained before the wait, since ffmpeg would otherwise block on a full pipe and not exit.
    std::size_t total = 0;
    while (const std::size_t n = child->read_bytes(frame.data(), frame.size())) total += n;
    check_exit(*child, "reading");
    // A run that delivered too little would look fast, so the total must match exactly:
    // 746,496,000 bytes for 240 frames.
    if (total != FRAME_BYTES * count) throw std::runtime_error("read " + std::to_string(total) + " bytes");
}

// The same read through GSubprocess's own stdout stream.
void read_through_gio_stream(const std::vector<std::string>& source, int count) {
    auto argv = concat(source, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"});
    // These pointers borrow from the strings in argv, which must stay unchanged until the launch;
    // GIO finds the end of the list by the null pointer.
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GSubprocess* proc = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    if (!proc) throw std::runtime_error("cannot start ffmpeg");
    // The stream belongs to proc, so it is not released here and must not be used after proc is
    // unreferenced.
    GInputStream* out = g_subprocess_get_stdout_pipe(proc);
    std::vector<char> frame(FRAME_BYTES);
    std::size_t total = 0;
    for (;;) {
        // The result is signed: 0 means end of stream and -1 an error. Both leave the loop, and
        // the byte total below shows whether everything arrived.
        const gssize n = g_input_stream_read(out, frame.data(), frame.size(), nullptr, nullptr);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    g_subprocess_wait(proc, nullptr, nullptr);
    g_object_unref(proc);
    if (total != FRAME_BYTES * count) throw std::runtime_error("GIO read " + std::to_string(total) + " bytes");
}

// The same ffmpeg work writing its raw frames to the null device.
void write_to_null(const std::vector<std::string>& source) {
    // /dev/null already exists, and with -nostdin ffmpeg cannot ask whether to overwrite it, so -y
    // is required.
    auto child = start_child(launch_of(concat(source, {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", "/dev/null"}),
                                  StdinMode::Null, StdoutMode::Discard, 0));
    check_exit(*child, "bare reading");
}

// One measured way of doing the work. Variants of a group are compared with the one marked bare,
// so each group needs one.
struct Variant {
    std::string group;
    std::string name;
    std::function<void()> run;
    bool bare = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    // Rounds down to whole passes over the distinct frames, with one pass as the minimum: 100
    // becomes 96, and 5 becomes 0 and then 8.
    const int count = std::max(DISTINCT_FRAMES, (argc > 2 ? std::atoi(argv[2]) : 240) / DISTINCT_FRAMES * DISTINCT_FRAMES);
    try {
        const fs::path dir = make_scratch_dir("ovri_pipe_bench_");
        const fs::path raw_file = dir / "frames.yuv";
        {
            auto child = start_child(launch_of(ffmpeg_args({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-frames:v",
                                                       std::to_string(DISTINCT_FRAMES), "-f", "rawvideo", "-pix_fmt",
                                                       "yuv420p", "-y", raw_file.string()}),
                                          StdinMode::Null, StdoutMode::Discard, 0));
            check_exit(*child, "making frames");
        }
        // Sized in advance because read fills the existing bytes; holding the frames in memory
        // keeps file reading out of the timed writes.
        std::string frames(FRAME_BYTES * DISTINCT_FRAMES, '\0');
        std::ifstream(raw_file, std::ios::binary).read(frames.data(), static_cast<std::streamsize>(frames.size()));

        const auto testsrc = frame_source("testsrc2", raw_file, count);
        const auto looped = frame_source("file", raw_file, count);
        // The lambdas capture by reference, so the frames, paths and commands above must outlive
        // this list. Rows of one group stay adjacent because the report prints a heading whenever
        // the group changes.
        const std::vector<Variant> variants = {
            {"write into ffmpeg -f null", "write_all, 1 MiB pipe", [&] { write_through_pipe(frames, count, 1 << 20); }},
            {"write into ffmpeg -f null", "write_all, 64 KiB pipe", [&] { write_through_pipe(frames, count, 64 << 10); }},
            {"write into ffmpeg -f null", "ffmpeg reads a file", [&] { read_from_file(raw_file, count); }, true},
            {"read from testsrc2", "read_bytes, 1 MiB pipe", [&] { read_through_pipe(testsrc, count, 1 << 20); }},
            {"read from testsrc2", "read_bytes, 64 KiB pipe", [&] { read_through_pipe(testsrc, count, 64 << 10); }},
            {"read from testsrc2", "GIO stream, 64 KiB pipe", [&] { read_through_gio_stream(testsrc, count); }},
            {"read from testsrc2", "ffmpeg writes /dev/null", [&] { write_to_null(testsrc); }, true},
            {"read from a looped raw file", "read_bytes, 1 MiB pipe", [&] { read_through_pipe(looped, count, 1 << 20); }},
            {"read from a looped raw file", "read_bytes, 64 KiB pipe", [&] { read_through_pipe(looped, count, 64 << 10); }},
            {"read from a looped raw file", "GIO stream, 64 KiB pipe", [&] { read_through_gio_stream(looped, count); }},
            {"read from a looped raw file", "ffmpeg writes /dev/null", [&] { write_to_null(looped); }, true},
        };
        std::vector<std::vector<double>> seconds(variants.size());
        // Every round runs each variant once, so a slow spell of the machine is spread over them
        // instead of falling on one.
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < variants.size(); ++i) {
                // The time covers starting ffmpeg and waiting for its exit, for bare and piped
                // variants alike.
                const auto t0 = Clock::now();
                variants[i].run();
                seconds[i].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            }
        }
        // The looped variants read frames.yuv in every round, so the folder can go only after the
        // last one.
        fs::remove_all(dir);

        const double mb = static_cast<double>(FRAME_BYTES) * count / 1e6;
        std::printf("%d frames of 1920x1080 yuv420p (%.0f MB) per run, median of %d rounds\n", count, mb, rounds);
        // Collected in a pass of its own because the bare row comes last in its group, while the
        // rows before it already need its median.
        std::map<std::string, double> bare;
        for (std::size_t i = 0; i < variants.size(); ++i)
            if (variants[i].bare) bare[variants[i].group] = median(seconds[i]);
        std::string group;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            const auto& v = variants[i];
            if (v.group != group) std::printf("%s\n", (group = v.group).c_str());
            const double s = median(seconds[i]);
            // The ratio divides times, so 1.100 means 10% slower than bare, and the bare row
            // itself shows 1.000. With 240 frames in 0.5 s the row reads 1493 MB/s and 480.0
            // frames/s.
            std::printf("  %-26s %6.2f s %8.0f MB/s %6.1f frames/s  time ratio to bare %.3f\n", v.name.c_str(), s, mb / s,
                        count / s, s / bare[v.group]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipe_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
