// A virtual screen of a chosen size for one test process, for placements that depend
// on the screen: an Xvfb of its own, picked by the server (-displayfd), and DISPLAY
// pointed at it for the scope. Make it before the toolkit is loaded.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/platform/process.h"

namespace ovri::test {

class PrivateScreen {
public:
    explicit PrivateScreen(const std::string& size) {
        // -noreset: a server that resets when its last client leaves announces itself again.
        server_ = start_child({{"/usr/bin/Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", size + "x24",
                                "-nolisten", "tcp"},
                               StdoutMode::Lines, StderrMode::Discard});
        std::string display;
        if (!server_->read_line(display) || display.empty()) {
            server_->kill();
            throw std::runtime_error("the private X server did not start");
        }
        if (const char* old = std::getenv("DISPLAY")) old_ = old;
        setenv("DISPLAY", (":" + display).c_str(), 1);
    }
    ~PrivateScreen() {
        if (old_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", old_.c_str(), 1);
        server_->terminate();
        server_->wait();
    }
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

private:
    std::shared_ptr<ChildProcess> server_;
    std::string old_;
};

// A window manager (openbox) on the current DISPLAY for the scope, for what only a
// window manager does: maximising. Ready once the constructor returns.
class PrivateWindowManager {
public:
    explicit PrivateWindowManager(const std::string& ready_marker) {
        std::remove(ready_marker.c_str());
        wm_ = start_child({{"/usr/bin/openbox", "--sm-disable", "--startup", "touch '" + ready_marker + "'"},
                           StdoutMode::Discard, StderrMode::Discard});
        for (int i = 0; i < 600 && !std::ifstream(ready_marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!std::ifstream(ready_marker)) {
            wm_->kill();
            throw std::runtime_error("the window manager did not start");
        }
    }
    ~PrivateWindowManager() {
        wm_->terminate();
        wm_->wait();
    }
    PrivateWindowManager(const PrivateWindowManager&) = delete;
    PrivateWindowManager& operator=(const PrivateWindowManager&) = delete;

private:
    std::shared_ptr<ChildProcess> wm_;
};

// A session bus of its own, so that the program started in a test is the only copy on
// its bus (copies on one bus hand over to the first).
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_ = start_child({{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                               StdoutMode::Lines, StderrMode::Discard});
        if (!daemon_->read_line(address_) || address_.empty()) {
            daemon_->kill();
            throw std::runtime_error("the private session bus did not start");
        }
    }
    ~PrivateSessionBus() {
        daemon_->terminate();
        daemon_->wait();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    std::shared_ptr<ChildProcess> daemon_;
    std::string address_;
};

}  // namespace ovri::test
