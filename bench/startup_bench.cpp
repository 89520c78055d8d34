// Start-up of the real program against its floor, a bare GTK window with one
// WebKitGTK view loading the same page (bare_window), launched alternately in the same
// run (under scripts/headless.sh; rounds as the first argument, 7 by default):
//   time from process start until the page has loaded: for the program its "loaded"
//   handler's first "[dnd]" log line, for the bare window its marker file, both a few
//   milliseconds after load-finished; medians and their ratio (target 1.05);
//   PSS of each one's process tree (host, web and network processes) at idle
//   (target: the program no more than 10 MiB above the bare window).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::vector<pid_t> tree_of(pid_t root) {
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat = read_all(e.path() / "stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state;
            int ppid = 0;
            if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == tree[i])
                tree.push_back(std::stoi(name));
        }
    }
    return tree;
}

static long pss_kib(pid_t pid) {
    std::istringstream in(read_all("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    }
    return 0;
}

struct Launch {
    double seconds = 0;  // start to page loaded; < 0 when it never loaded
    double pss_mib = 0;  // at idle, when asked for
};

using PerFolder = std::function<std::vector<std::string>(const fs::path& tmp)>;

// Starts argv_for(tmp) with TMPDIR in a fresh folder tmp, waits until the file
// marker_for(tmp)[0] holds text, then optionally idles and measures, and stops the
// process tree's root with SIGTERM.
static Launch launch(const PerFolder& argv_for, const PerFolder& marker_for, const std::string& text,
                     bool measure_pss) {
    char tmpl[] = "/tmp/ovri_bench_XXXXXX";
    const fs::path tmp = mkdtemp(tmpl);
    const fs::path mark = marker_for(tmp).at(0);
    const std::vector<std::string> argv = argv_for(tmp);
    Launch result;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    while (read_all(mark).find(text) == std::string::npos) {
        if (Clock::now() - start > std::chrono::seconds(60)) {
            result.seconds = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.seconds == 0) result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (measure_pss && result.seconds > 0) {
        // Idle: the work deferred past the page's load (the hardware encoder check's
        // test encodes) has ended, and a moment more.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        auto busy = [&] {
            for (pid_t p : tree_of(pid)) {
                if (read_all("/proc/" + std::to_string(p) + "/comm").rfind("ffmpeg", 0) == 0) return true;
            }
            return false;
        };
        std::this_thread::sleep_for(std::chrono::seconds(1));
        while (busy() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        long kib = 0;
        std::printf("  PSS of %s's processes:", fs::path(argv[0]).filename().c_str());
        for (pid_t p : tree_of(pid)) {
            std::string name = read_all("/proc/" + std::to_string(p) + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            std::printf(" %s %.1f MiB;", name.c_str(), pss_kib(p) / 1024.0);
            kib += pss_kib(p);
        }
        std::printf("\n");
        result.pss_mib = kib / 1024.0;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(tmp);
    return result;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path dir = fs::canonical("/proc/self/exe").parent_path();
    const PerFolder program = [&](const fs::path&) {
        return std::vector<std::string>{(dir / "ovripro-converter").string()};
    };
    const PerFolder program_log = [](const fs::path& tmp) {
        return std::vector<std::string>{(tmp / ("ovri-" + std::to_string(getuid())) / "ovri_app.log").string()};
    };
    const PerFolder bare = [&](const fs::path& tmp) {
        return std::vector<std::string>{(dir / "bare_window").string(), (dir / "webui" / "index.html").string(),
                                        (tmp / "loaded").string()};
    };
    const PerFolder bare_marker = [](const fs::path& tmp) { return std::vector<std::string>{(tmp / "loaded").string()}; };

    std::vector<double> program_s, bare_s;
    double program_pss = 0, bare_pss = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool last = round == rounds - 1;
        // Alternate which goes first, so that neither always meets a warmer cache.
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == (round % 2 == 0)) {
                const Launch l = launch(program, program_log, "[dnd]", last);
                if (l.seconds < 0) return std::fprintf(stderr, "the program's page did not load within 60 s\n"), 1;
                program_s.push_back(l.seconds);
                if (last) program_pss = l.pss_mib;
            } else {
                const Launch l = launch(bare, bare_marker, "loaded", last);
                if (l.seconds < 0) return std::fprintf(stderr, "the bare window's page did not load within 60 s\n"), 1;
                bare_s.push_back(l.seconds);
                if (last) bare_pss = l.pss_mib;
            }
        }
    }
    std::printf("start to page loaded over %d alternating rounds:\n  program     median %.3f s (runs:", rounds,
                median(program_s));
    for (double s : program_s) std::printf(" %.3f", s);
    std::printf(")\n  bare window median %.3f s (runs:", median(bare_s));
    for (double s : bare_s) std::printf(" %.3f", s);
    std::printf(")\n  ratio program / bare window = %.2f (target <= 1.05)\n", median(program_s) / median(bare_s));
    std::printf("PSS at idle, process tree: program %.1f MiB, bare window %.1f MiB, difference %+.1f MiB (target <= 10)\n",
                program_pss, bare_pss, program_pss - bare_pss);
}
