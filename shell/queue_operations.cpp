// The page's operations on the list of videos, and the list kept against a crash.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/conversion_options.h"
#include "engine/output_file.h"
#include "shell/api.h"

namespace ovri {

using nlohmann::json;

json Api::add_sources(const std::vector<std::string>& paths) {
    // The rows come at once; the first of them is shown while the rest are read.
    const std::vector<int> ids = queue_.add(paths);
    // With no row added there is nothing to show, and the page gets an empty object.
    if (ids.empty()) return json::object();
    // The row is looked up again by its id and may be gone by now, which also gives an empty
    // object.
    const auto first = queue_.row(ids.front());
    return first ? choose_source(first->path) : json::object();
}

json Api::remove_row(int row) { return {{"ok", queue_.remove(row)}}; }

json Api::move_row(int row, int index) { return {{"ok", queue_.move(row, index)}}; }

json Api::clear_finished() {
    queue_.clear_finished();
    return {{"ok", true}};
}

json Api::select_row(int row) {
    const auto r = queue_.row(row);
    if (!r) return {{"ok", false}};
    return choose_source(r->path);
}

json Api::queue_outputs(const json& opts) {
    // Anything but an object, null included, is read as an empty set of options.
    const ConversionOptions options = read_options(opts.is_object() ? opts : json::object());
    json rows = json::array();
    for (const auto& plan : queue_.planned_outputs(options)) {
        json row = {{"id", plan.id}, {"name", file_name_of(plan.output)}, {"exists", plan.exists}};
        // blocked is present only when there is a reason, so its mere presence tells the page that
        // the row cannot go ahead.
        if (!plan.blocked.empty()) row["blocked"] = plan.blocked;
        rows.push_back(row);
    }
    return {{"rows", rows}};
}

void Api::keep_waiting_list_in(const std::filesystem::path& file) {
    {
        std::lock_guard lock(restore_mu_);
        // Read before the queue is given the same file, so that the list found there is in memory
        // before the queue starts keeping its own in it.
        restorable_ = JobQueue::read_waiting_list(file);
    }
    queue_.keep_waiting_list_in(file);
}

json Api::saved_queue() {
    std::lock_guard lock(restore_mu_);
    json names = json::array();
    // Gives names only and leaves the paths in place for restore_queue.
    for (const auto& path : restorable_) names.push_back(file_name_of(path));
    return {{"names", names}};
}

json Api::restore_queue() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(restore_mu_);
        // Swapping takes the list out in one step: of two calls, the first adds the paths and the
        // second finds none and answers ok false. The lock is released before add_sources does its
        // longer work.
        paths.swap(restorable_);
    }
    if (paths.empty()) return {{"ok", false}};
    add_sources(paths);
    return {{"ok", true}};
}

json Api::forget_queue() {
    std::lock_guard lock(restore_mu_);
    restorable_.clear();
    return {{"ok", true}};
}

}  // namespace ovri
