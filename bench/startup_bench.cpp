// Start-up figures of the real program (run under scripts/headless.sh):
//   time from process start until the page has loaded (the "loaded" handler's first
//   "[dnd]" log line, a few milliseconds after load-finished), median of 5 runs;
//   PSS of the host and its web and network processes at idle.
// Goals: 0.8 s and 250 MiB.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

int main() {
    const fs::path exe = fs::canonical("/proc/self/exe").parent_path() / "ovripro-converter";
    std::vector<double> seconds;
    double pss_mib = 0;
    for (int run = 0; run < 5; ++run) {
        char tmpl[] = "/tmp/ovri_bench_XXXXXX";
        fs::path tmp = mkdtemp(tmpl);
        fs::path log = tmp / ("ovri-" + std::to_string(getuid())) / "ovri_app.log";
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        while (read_all(log).find("[dnd]") == std::string::npos) {
            if (Clock::now() - start > std::chrono::seconds(60)) {
                std::fprintf(stderr, "the page did not load within 60 s\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (run == 4) {
            std::this_thread::sleep_for(std::chrono::seconds(3));  // idle
            long kib = 0;
            for (pid_t p : tree_of(pid)) kib += pss_kib(p);
            pss_mib = kib / 1024.0;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        fs::remove_all(tmp);
    }
    auto sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("start to page loaded: median %.3f s (runs:", sorted[2]);
    for (double s : seconds) std::printf(" %.3f", s);
    std::printf("); goal 0.8 s\n");
    std::printf("PSS at idle, host + web + network processes: %.1f MiB; goal 250 MiB\n", pss_mib);
}
