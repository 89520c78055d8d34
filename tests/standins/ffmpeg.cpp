// Stand-in for ffmpeg, for runs whose course a test chooses: progress lines on
// standard output, error text, an exit code, a stop it ignores.
//
// Test switches: lines "key=value" in a file "standin.conf" beside this program (tests
// copy the program into a folder of their own):
//   record=PATH      append the process id, then the arguments one per line, then "--"
//   progress=N       write N progress blocks ("out_time_ms=..." then "progress=continue"),
//                    one second of output time each
//   interval_ms=N    pause between blocks (default 0)
//   stderr=TEXT      write TEXT to standard error ("\n" in it starts a new line)
//   ignore_term=1    ignore SIGTERM, as ffmpeg does while blocked reading a stalled source
//   hang=1           after the blocks, wait until killed
//   output=1         create the last argument as a small file before exiting
//   exit=N           exit code (default 0)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> read_conf() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::map<std::string, std::string> conf;
    std::ifstream in(exe.parent_path() / "standin.conf");
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

long number(const std::map<std::string, std::string>& conf, const std::string& key, long fallback) {
    auto it = conf.find(key);
    return it == conf.end() ? fallback : std::stol(it->second);
}

std::string unescaped(std::string text) {
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const auto conf = read_conf();
    if (number(conf, "ignore_term", 0)) signal(SIGTERM, SIG_IGN);
    if (auto it = conf.find("record"); it != conf.end()) {
        std::ofstream rec(it->second, std::ios::app);
        rec << getpid() << "\n";
        for (int i = 1; i < argc; ++i) rec << argv[i] << "\n";
        rec << "--\n";
    }
    if (auto it = conf.find("stderr"); it != conf.end()) {
        std::fputs(unescaped(it->second).c_str(), stderr);
        std::fflush(stderr);
    }
    const long blocks = number(conf, "progress", 0);
    const long interval = number(conf, "interval_ms", 0);
    for (long i = 0; i < blocks; ++i) {
        std::printf("out_time_ms=%ld\nprogress=continue\n", (i + 1) * 1000000L);
        std::fflush(stdout);
        if (interval > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
    }
    if (number(conf, "hang", 0)) {
        for (;;) pause();
    }
    if (number(conf, "output", 0) && argc > 1) std::ofstream(argv[argc - 1]) << "stand-in output";
    std::printf("progress=end\n");
    return static_cast<int>(number(conf, "exit", 0));
}
