// Making a file the shown source, whichever way it was chosen (dialog, drop, list,
// command line): one probe, kept for the job, and the page told in order (the choice,
// its summary, its strip), the strip made on the one preview worker.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/current_source.h"
#include "engine/preview_worker.h"
#include "engine/tools.h"
#include "shell/page_events.h"

namespace ovri {

class SourceChoice {
public:
    // source and events outlive this object.
    SourceChoice(ToolPaths tools, CurrentSource& source, PageEvents& events);
    ~SourceChoice() { stop(); }
    SourceChoice(const SourceChoice&) = delete;
    SourceChoice& operator=(const SourceChoice&) = delete;

    // Makes path the shown source: the page drops the old file's strip at once, one
    // probe reads the new file, the page gets its summary (with what stops it from being
    // converted, if anything) and then its strip. {} when a later choice took over; else
    // {path, name, meta[, problem][, duration]}.
    nlohmann::json choose(const std::string& path);
    // The strip of path (on the preview worker's thread): sent unless another source
    // was chosen meanwhile.
    void extract_preview(const std::string& path, ChildSlot& slot);
    // Stops the strip being made and joins the preview worker.
    void stop() { preview_.stop_and_join(); }

private:
    const ToolPaths tools_;
    CurrentSource& source_;
    PageEvents& events_;
    // Orders what the page hears about the source: the choice, its summary, its strip.
    // Whoever sends one of them holds it from checking the current source to sending.
    std::mutex page_order_mu_;
    PreviewWorker preview_;  // last: its thread uses everything above
};

}  // namespace ovri
