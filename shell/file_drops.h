// The window's drop area: wired once the page shows it, and each drop's local files
// handed on in the drop's order. Every step is told on standard error as a "[dnd]" line
// (the diagnostics log).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/window.h"

namespace ovri {

class FileDrops {
public:
    // Hears the local paths of a drop that named any, on a toolkit thread.
    using FilesDropped = std::function<void(const std::vector<std::string>& paths)>;
    explicit FileDrops(FilesDropped on_files) : on_files_(std::move(on_files)) {}

    // Wires window's drop area once the page has it; until then each call tries again
    // (the page may still be loading). Two callers at once wire it once. A missing
    // window or a failing lookup is logged and changes nothing.
    void listen(Window* window);

    // One drop event from the page; a malformed one is logged with no files.
    void handle(const nlohmann::json& event) const;

private:
    FilesDropped on_files_;
    std::mutex mu_;  // serialises listen as a whole
    bool wired_ = false;
};

}  // namespace ovri
