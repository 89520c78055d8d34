// Files named at launch, or handed over by a later launch, are added to the list once
// the page has loaded and can show them; those asked for before wait, in order.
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
    // add puts paths at the end of the list and tells the page.
    explicit FileOpener(std::function<void(const std::vector<std::string>& paths)> add);
    // Lets a choice in progress finish and drops those still waiting.
    ~FileOpener();
    FileOpener(const FileOpener&) = delete;
    FileOpener& operator=(const FileOpener&) = delete;

    // The page is there: the files asked for earlier are added now. Any thread.
    void page_loaded();
    // Adds paths, in their order. Any thread.
    void open(const std::vector<std::string>& paths);
    // As the destructor, at once; nothing is chosen afterwards.
    void stop();

private:
    void add_later(const std::vector<std::string>& paths);  // with mu_ held

    std::function<void(const std::vector<std::string>&)> add_;
    std::mutex mu_;
    bool loaded_ = false;
    std::vector<std::string> waiting_;  // asked for before the page loaded
    WorkerPool worker_{1};                 // last: its task uses the members above
};

}  // namespace ovri
