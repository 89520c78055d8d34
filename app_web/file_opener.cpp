/*
 * Holds paths back until the page has loaded, then passes them to one worker that runs the
 * callback. The loaded flag, the waiting list and the submission share a mutex. Paths that waited
 * are therefore queued ahead of those opened later.
 */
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
    // Escapes newlines, so a path stays on one log line; invalid UTF-8 is replaced instead of
    // throwing.
    return nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

FileOpener::FileOpener(std::function<void(const std::vector<std::string>& paths)> add) : add_(std::move(add)) {}

FileOpener::~FileOpener() { stop(); }

void FileOpener::stop() { worker_.stop_and_join(); }

void FileOpener::page_loaded() {
    std::lock_guard lock(mu_);
    if (loaded_) return;  // only the first load counts
    loaded_ = true;
    if (!waiting_.empty()) add_later(waiting_);
    waiting_.clear();
}

void FileOpener::open(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    std::lock_guard lock(mu_);
    if (loaded_)
        add_later(paths);
    else
        waiting_.insert(waiting_.end(), paths.begin(), paths.end());
}

void FileOpener::add_later(const std::vector<std::string>& paths) {
    // paths is captured by copy, since page_loaded clears its list right after. front() needs the
    // non-empty list both callers ensure.
    worker_.submit([this, paths] {
        open_log("choosing " + quoted(paths.front()) +
                 (paths.size() > 1 ? " and " + std::to_string(paths.size() - 1) + " more" : ""));
        add_(paths);
    });
}

}  // namespace ovri
