/*
 * Keeps the paths in entries_, guarded by mu_, and rewrites the whole list file after a change, so
 * that the record on disk outlives a killed process. A path goes through record first, then forget
 * or remove ends its entry; retry_removals and remove_all both work through remove. remove_unowned
 * handles the list files of other copies and leaves entries_ alone.
 */
#include "engine/partial_journal.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/path_text.h"
#include "util/replace_file.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

constexpr const char* LIST_SUFFIX = ".list";

// remove_all reports no error for a path that does not exist, so a name written down but never
// made counts as removed.
bool remove_path(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) return true;
    // Gone meanwhile counts as removed.
    return !fs::exists(fs::symlink_status(path, ec)) && !ec;
}

std::vector<std::pair<fs::path, bool>> read_list(const fs::path& file) {
    std::vector<std::pair<fs::path, bool>> out;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (auto entry = read_journal_line(line)) out.push_back(*entry);
    }
    return out;
}

void write_list(const fs::path& file, const std::vector<std::pair<fs::path, bool>>& entries) {
    std::error_code ec;
    if (entries.empty()) {
        fs::remove(file, ec);
        return;
    }
    // The new text is written beside the list and swapped in when complete, so a failed write
    // leaves the earlier list as it was. The name ends in ".new", which remove_unowned passes
    // over.
    fs::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& [path, waiting] : entries) out << journal_line(path, waiting);
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return;
        }
    }
    replace_file(temp, file, ec);
    if (ec) fs::remove(temp, ec);
}

}  // namespace

std::string journal_line(const fs::path& path, bool waiting_removal) {
    std::string line = waiting_removal ? "remove " : "open ";
    for (char c : utf8_from_path(path)) {
        switch (c) {
            // Escaped as well, or a name holding the plain text %0A would be read back as a line
            // break.
            case '%': line += "%25"; break;
            case '\r': line += "%0D"; break;
            case '\n': line += "%0A"; break;
            default: line += c;
        }
    }
    return line + "\n";
}

std::optional<std::pair<fs::path, bool>> read_journal_line(const std::string& line) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string state = line.substr(0, space);
    if (state != "open" && state != "remove") return std::nullopt;
    std::string text;
    for (std::size_t i = space + 1; i < line.size(); ++i) {
        if (line[i] != '%') {
            text += line[i];
            continue;
        }
        // Near the line's end this may be shorter than two characters; it then matches no code and
        // the line is refused.
        const std::string code = line.substr(i + 1, 2);
        if (code == "25") text += '%';
        else if (code == "0D") text += '\r';
        else if (code == "0A") text += '\n';
        else return std::nullopt;
        i += 2;
    }
    // Only whole paths: a damaged line must not name something relative to wherever
    // the program happens to run.
    fs::path path = path_from_utf8(text);
    // has_relative_path refuses a bare root such as "/", which is absolute but would have the
    // clean-up delete everything below it.
    if (text.empty() || !path.is_absolute() || !path.has_relative_path()) return std::nullopt;
    return std::make_pair(std::move(path), state == "remove");
}

PartialJournal::PartialJournal(std::optional<fs::path> folder, ProcessStamp owner)
    : folder_(std::move(folder)), owner_(owner) {}

fs::path PartialJournal::list_file() const {
    if (!folder_) return {};
    return *folder_ / (owner_.text() + LIST_SUFFIX);
}

void PartialJournal::save() const {
    if (!folder_) return;
    std::vector<std::pair<fs::path, bool>> lines;
    for (const auto& e : entries_) lines.emplace_back(e.path, e.waiting_removal);
    write_list(list_file(), lines);
}

void PartialJournal::mark(const fs::path& path, bool waiting_removal) {
    const auto known = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
    if (known != entries_.end()) {
        known->waiting_removal = waiting_removal;
    } else {
        entries_.push_back({path, waiting_removal});
    }
}

void PartialJournal::record(const fs::path& path) {
    std::lock_guard lock(mu_);
    mark(path, false);
    save();
}

void PartialJournal::forget(const fs::path& path) {
    std::lock_guard lock(mu_);
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    if (entries_.size() != before) save();
}

bool PartialJournal::remove(const fs::path& path) {
    // Done before taking mu_, so that deleting a large folder does not hold up other threads using
    // the journal.
    const bool removed = remove_path(path);
    std::lock_guard lock(mu_);
    if (removed) {
        std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    } else {
        mark(path, true);
    }
    save();
    return removed;
}

std::vector<fs::path> PartialJournal::retry_removals() {
    std::vector<fs::path> waiting;
    {
        // Copies the paths and lets go of mu_ before removing anything: remove locks it again, and
        // one thread must not lock a std::mutex twice.
        std::lock_guard lock(mu_);
        for (const auto& e : entries_)
            if (e.waiting_removal) waiting.push_back(e.path);
    }
    std::vector<fs::path> left;
    for (const auto& p : waiting)
        if (!remove(p)) left.push_back(p);
    return left;
}

std::vector<fs::path> PartialJournal::remove_all() {
    std::vector<fs::path> left;
    for (const auto& p : entries())
        if (!remove(p)) left.push_back(p);
    return left;
}

std::vector<fs::path> PartialJournal::entries() const {
    std::lock_guard lock(mu_);
    std::vector<fs::path> out;
    for (const auto& e : entries_) out.push_back(e.path);
    return out;
}

PartialJournal::Cleanup PartialJournal::remove_unowned() {
    Cleanup done;
    if (!folder_) return done;
    std::error_code ec;
    // increment sets ec anew, so an error code left by the body does not end the walk.
    for (fs::directory_iterator it(*folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file = it->path();
        if (file.extension() != LIST_SUFFIX) continue;
        const auto stamp = ProcessStamp::from_text(utf8_from_path(file.stem()));
        if (!stamp) continue;
        // Both parts must match for the list to be this copy's own, since a pid can be reused by a
        // later process.
        if (stamp->pid == owner_.pid && stamp->started == owner_.started) continue;
        if (process_still_running(*stamp)) continue;
        std::vector<std::pair<fs::path, bool>> left;
        for (const auto& [path, waiting] : read_list(file)) {
            // Looked up before the removal because remove_path also returns true for a path
            // already gone; done.removed then names only what was there.
            const bool there = fs::exists(fs::symlink_status(path, ec));
            if (remove_path(path)) {
                if (there) done.removed.push_back(path);
            } else {
                done.failed.push_back(path);
                left.emplace_back(path, true);
            }
        }
        // An empty left deletes the list file. Otherwise the paths that failed stay in it for a
        // later start, marked "remove" even if they were "open" before.
        write_list(file, left);
    }
    return done;
}

}  // namespace ovri
