// Stand-in for ffmpeg and ffprobe, for runs whose course a test chooses: what it prints,
// how long it takes, what it leaves on disk, how it ends, or handing over to the real
// tool with a few things changed.
//
// It runs the steps in a file "standin.conf" beside this program (tests copy the program
// into a folder of their own), one "key=value" per line, in order:
//   record=PATH        append the process id, then the arguments one per line, then "--"
//   ignore_term=1      ignore SIGTERM from here on, as ffmpeg does while blocked reading
//                      a stalled source
//   out=TEXT           write TEXT and a line end to standard output ("\n" in TEXT starts
//                      a new line)
//   err=TEXT           the same on standard error
//   progress=N         N progress blocks ("out_time_ms=..." then "progress=continue"),
//                      one second of output time each
//   sleep_ms=N         pause N ms
//   hang=1             wait until killed
//   output=TEXT        write TEXT as the file the last argument names
//   output_beside=NAME write a small file NAME in the folder of the last argument
//   niceness=PATH      append this process's niceness and a line end to PATH
//   fill_disk=KB:PATH  write PATH until its disk is full, then free KB kilobytes of it
//   run_first=ARG      an argument for `exec` to put before this program's own
//   exec=PATH          run PATH in this program's place, with the run_first arguments and
//                      then this program's own
//   run=PATH           start PATH, with no arguments, as a child and wait for it to end
//   exit=N             end now with code N
//   if_args=TEXT       the steps up to the next "end" run only when the arguments,
//                      joined by spaces, contain TEXT
//   if_exists=PATH     the steps up to the next "end" run only when PATH exists
//   end
// When the steps run out it exits with code 0.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Step = std::pair<std::string, std::string>;

std::vector<Step> read_steps() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::vector<Step> steps;
    std::ifstream in(exe.parent_path() / "standin.conf");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            steps.emplace_back(line, "");
        } else {
            steps.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return steps;
}

std::string unescaped(std::string text) {
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
}

void say(std::FILE* stream, const std::string& text) {
    std::fputs((unescaped(text) + "\n").c_str(), stream);
    std::fflush(stream);
}

// Writes zeros to file until the disk is full, then gives back keep_kb of them.
void fill_disk(const std::string& keep_and_file) {
    const auto colon = keep_and_file.find(':');
    const long keep_kb = std::stol(keep_and_file.substr(0, colon));
    const std::string file = keep_and_file.substr(colon + 1);
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        static const std::vector<char> zeros(64 * 1024, 0);
        while (std::fwrite(zeros.data(), 1, zeros.size(), f) == zeros.size()) {
        }
        std::fclose(f);
    }
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto keep = static_cast<std::uintmax_t>(keep_kb) * 1024;
    if (!ec) fs::resize_file(file, size > keep ? size - keep : 0, ec);
}

[[noreturn]] void run_in_place(const std::string& tool, const std::vector<std::string>& first, int argc, char** argv) {
    std::vector<std::string> args{tool};
    args.insert(args.end(), first.begin(), first.end());
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(tool.c_str(), pointers.data());
    std::fprintf(stderr, "stand-in: cannot run %s\n", tool.c_str());
    std::exit(127);
}

void run_child(const std::string& tool) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) joined += (i > 1 ? " " : "") + std::string(argv[i]);
    const std::string last = argc > 1 ? argv[argc - 1] : "";
    std::vector<std::string> run_first;
    bool skipping = false;

    for (const auto& [key, value] : read_steps()) {
        if (key == "end") {
            skipping = false;
        } else if (key == "if_args") {
            skipping = joined.find(value) == std::string::npos;
        } else if (key == "if_exists") {
            skipping = !fs::exists(value);
        } else if (skipping) {
            continue;
        } else if (key == "record") {
            std::ofstream rec(value, std::ios::app);
            rec << getpid() << "\n";
            for (int i = 1; i < argc; ++i) rec << argv[i] << "\n";
            rec << "--\n";
        } else if (key == "ignore_term") {
            signal(SIGTERM, SIG_IGN);
        } else if (key == "out") {
            say(stdout, value);
        } else if (key == "err") {
            say(stderr, value);
        } else if (key == "progress") {
            for (long i = 0; i < std::stol(value); ++i) {
                std::printf("out_time_ms=%ld\nprogress=continue\n", (i + 1) * 1000000L);
            }
            std::fflush(stdout);
        } else if (key == "sleep_ms") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        } else if (key == "hang") {
            for (;;) pause();
        } else if (key == "output") {
            std::ofstream(last, std::ios::binary) << value;
        } else if (key == "output_beside") {
            std::ofstream(fs::path(last).parent_path() / value, std::ios::binary) << "frame";
        } else if (key == "niceness") {
            std::ofstream(value, std::ios::app) << getpriority(PRIO_PROCESS, 0) << "\n";
        } else if (key == "fill_disk") {
            fill_disk(value);
        } else if (key == "run_first") {
            run_first.push_back(value);
        } else if (key == "exec") {
            run_in_place(value, run_first, argc, argv);
        } else if (key == "run") {
            run_child(value);
        } else if (key == "exit") {
            return std::stoi(value);
        } else if (!key.empty()) {
            std::fprintf(stderr, "stand-in: unknown step %s\n", key.c_str());
            return 125;
        }
    }
    return 0;
}
