// Runs a real toolkit window on the test's thread while a driver works on another
// thread, and collects what the page reports through its own exposed object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/toolkit.h"

namespace ovri::test {

inline std::string test_page(const std::string& name) {
    return std::string(OVRI_SOURCE_DIR) + "/tests/gui/pages/" + name;
}

class Reports {
public:
    void add(const nlohmann::json& item) {
        std::lock_guard lock(mu_);
        items_.push_back(item);
        cv_.notify_all();
    }
    // The first report holding key, or null when none came within the limit.
    nlohmann::json wait_for(const std::string& key, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mu_);
        nlohmann::json found;
        cv_.wait_for(lock, limit, [&] {
            for (const auto& i : items_)
                if (i.is_object() && i.contains(key)) return found = i[key], true;
            return false;
        });
        return found;
    }
    std::vector<nlohmann::json> all() {
        std::lock_guard lock(mu_);
        return items_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<nlohmann::json> items_;
};

// Waits until pred holds or the limit passes; returns pred's last answer.
inline bool eventually(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Runs the loop here until the window is destroyed; drive runs on a worker thread
// and the window is destroyed after it, whatever it did.
inline void run_window(Toolkit& toolkit, Window& window, const std::function<void()>& drive) {
    std::thread driver([&] {
        drive();
        window.destroy();
    });
    toolkit.run();
    driver.join();
}

}  // namespace ovri::test
