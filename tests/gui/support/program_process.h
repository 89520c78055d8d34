// The real program as a process of its own, as the user starts it, for the tests that
// end it, freeze it or start it twice; and what can be seen of it from outside.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/private_screen.h"
#include "tests/support/test_support.h"

namespace ovri::test {

inline std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    return out;
}

// The program started with extra environment entries and arguments, in folder (or the
// test's own), on a session bus of its own unless the test gives one; killed at the end
// of the scope.
class Program {
public:
    explicit Program(std::vector<std::string> env,
                     std::string exe = std::string(OVRI_BUILD_DIR) + "/ovripro-converter",
                     const PrivateSessionBus* bus = nullptr, std::vector<std::string> args = {},
                     const fs::path& folder = {}) {
        if (!bus) bus = (own_bus_ = std::make_unique<PrivateSessionBus>()).get();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->address());
        // Remembered settings of the test's own, unless the test gives a config folder.
        bool config_given = false;
        for (const auto& e : env) config_given = config_given || e.rfind("XDG_CONFIG_HOME=", 0) == 0;
        if (!config_given) env.push_back("XDG_CONFIG_HOME=" + own_config_.path().string());
        args.insert(args.begin(), exe);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            for (auto& e : env) putenv(e.data());
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    int wait_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // The exit status once it has ended by itself within limit; nullopt otherwise.
    std::optional<int> ended_within(std::chrono::seconds limit) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
        pid_ = -1;
        return status;
    }

private:
    TempDir own_config_;
    std::unique_ptr<PrivateSessionBus> own_bus_;
    pid_t pid_ = -1;
};

inline fs::path log_of(const fs::path& tmp) { return tmp / ("ovri-" + std::to_string(getuid())) / "ovri_app.log"; }

// Root-relative geometry "x y w h" of the program's window on display, or "".
inline std::string window_geometry(const std::string& display) {
    return command_output("DISPLAY=" + display +
                          " xdotool search --name '^OvriPro Converter$' getwindowgeometry --shell 2>/dev/null"
                          " | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf \"%s \", $2}'");
}

}  // namespace ovri::test
