// Making a file the current source, whichever way it was chosen: one probe, kept for
// the job, and the page told in order (the choice, the summary, the strip).
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/sound_choice.h"
#include "engine/output_file.h"
#include "engine/preview_strip.h"
#include "engine/source_check.h"
#include "engine/tools.h"
#include "shell/source_choice.h"

namespace ovri {

using nlohmann::json;

SourceChoice::SourceChoice(ToolPaths tools, CurrentSource& source, PageEvents& events)
    : tools_(std::move(tools)),
      source_(source),
      events_(events),
      preview_([this](const std::string& path, ChildSlot& slot) { extract_preview(path, slot); }) {}

json SourceChoice::choose(const std::string& path) {
    {
        std::lock_guard order(page_order_mu_);
        source_.set(path);
        // The old file's extraction stops now rather than compete with the probe.
        preview_.drop_request();
        events_.source_chosen(file_name_of(path));
    }

    MediaInfo info;
    try {
        info = source_.read(path);  // a later choice or the program's end cuts it short
    } catch (const JobCancelled&) {
        std::fprintf(stderr, "[open] reading cut short: %s\n", nlohmann::json(path).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        return json::object();
    }
    std::string problem = missing_tools_note(tools_);
    if (problem.empty()) problem = source_problem(info, path);

    std::lock_guard order(page_order_mu_);
    // A later choice made while this file was read sends its own summary; this one
    // would show a file that Start no longer converts.
    if (!source_.keep(path, info)) return json::object();
    // The length serves the page's size estimate, which only a file that converts needs.
    const double duration = problem.empty() ? info.duration : 0;
    SourceSummary summary{file_name_of(path), info.summary, problem, duration};
    for (const auto& track : info.sound_tracks) summary.sound_tracks.push_back(sound_track_label(track));
    summary.default_sound_track = sound_choice(info, {}).track;
    events_.source_read(summary);
    if (info.has_video) {
        preview_.request(path);
    } else {
        events_.preview_ready({});
    }
    json reply = json::object();
    reply["path"] = path;
    reply["name"] = file_name_of(path);
    reply["meta"] = info.summary;
    if (!problem.empty()) reply["problem"] = problem;
    if (duration > 0) reply["duration"] = duration;
    return reply;
}

void SourceChoice::extract_preview(const std::string& path, ChildSlot& slot) {
    // A cancel (a newer request, the program's end) ends it through JobCancelled; any
    // other failure leaves the page saying that this file has no preview.
    auto send = [&](const std::vector<std::filesystem::path>& frames) {
        // A newer source may have been chosen while ffmpeg ran; it gets its own strip,
        // and this one must not land on top of it.
        std::lock_guard order(page_order_mu_);
        if (source_.path() == path) events_.preview_ready(frames);
    };
    try {
        extract_preview_frames(tools_.ffmpeg, path, source_.info(path, &slot), slot, send);
    } catch (const JobCancelled&) {
        throw;
    } catch (...) {
        send({});
    }
}

}  // namespace ovri
