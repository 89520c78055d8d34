// The one owned worker that makes preview strips: the latest request wins, and a
// request stops the extraction that is still running for an older one.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/child_slot.h"

namespace ovri {

class PreviewWorker {
public:
    // extract runs on the worker's thread and starts its children through the slot.
    using Extract = std::function<void(const std::string& path, ChildSlot& slot)>;
    explicit PreviewWorker(Extract extract);
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    void request(const std::string& path);
    // Stops the running extraction and drops any waiting request: their source is gone.
    void drop_request();
    // Stops the running extraction, drops any waiting request and joins the thread.
    void stop_and_join();

private:
    void work();

    Extract extract_;
    ChildSlot slot_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::string> pending_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace ovri
