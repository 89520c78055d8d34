// A virtual screen of a chosen size for one test process, for placements that depend
// on the screen: an Xvfb of its own, picked by the server (-displayfd), and DISPLAY
// pointed at it for the scope. Make it before the toolkit is loaded.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/process.h"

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

}  // namespace ovri::test
