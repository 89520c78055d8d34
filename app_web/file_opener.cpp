#include "app_web/file_opener.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace ovri {
namespace {

// One "[open]" line on standard error (the diagnostics log), written whole and flushed.
void open_log(const std::string& text) {
    std::string line = "[open] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string quoted(const std::string& path) {
    return nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

FileOpener::FileOpener(std::function<void(const std::string& path)> choose) : choose_(std::move(choose)) {}

FileOpener::~FileOpener() { stop(); }

void FileOpener::stop() { worker_.stop_and_join(); }

void FileOpener::page_loaded() {
    std::lock_guard lock(mu_);
    if (loaded_) return;  // only the first load counts
    loaded_ = true;
    if (waiting_) choose_later(*waiting_);
    waiting_.reset();
}

void FileOpener::open(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (paths.size() > 1) open_log("one video at a time: " + std::to_string(paths.size() - 1) + " more ignored");
    std::lock_guard lock(mu_);
    if (loaded_)
        choose_later(paths.front());
    else
        waiting_ = paths.front();
}

void FileOpener::choose_later(const std::string& path) {
    worker_.submit([this, path] {
        open_log("choosing " + quoted(path));
        choose_(path);
    });
}

}  // namespace ovri
