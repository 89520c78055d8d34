// Files named at launch, or handed over by a later launch, become the current source
// once the page has loaded and can show them; before that only the latest is kept.
// The choice runs on a thread of its own (it reads the file's summary with ffprobe),
// never on the toolkit's thread, one at a time in the order asked.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/background_thread.h"

namespace ovri {

class FileOpener {
public:
    // choose makes one path the current source and tells the page.
    explicit FileOpener(std::function<void(const std::string& path)> choose);
    // Lets a choice in progress finish and drops those still waiting.
    ~FileOpener();
    FileOpener(const FileOpener&) = delete;
    FileOpener& operator=(const FileOpener&) = delete;

    // The page is there: a file asked for earlier is chosen now. Any thread.
    void page_loaded();
    // The program takes one video at a time: the first of paths. Any thread.
    void open(const std::vector<std::string>& paths);
    // As the destructor, at once; nothing is chosen afterwards.
    void stop();

private:
    void choose_later(const std::string& path);  // with mu_ held

    std::function<void(const std::string&)> choose_;
    std::mutex mu_;
    bool loaded_ = false;
    std::optional<std::string> waiting_;  // asked for before the page loaded
    WorkerPool worker_{1};                 // last: its task uses the members above
};

}  // namespace ovri
