// The host's conversion operations: starting and cancelling the job, what Start would
// write and how big it would be, the hardware encoders, and the orderly end.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/conversion_options.h"
#include "engine/frame_route.h"
#include "engine/output_check.h"
#include "engine/output_file.h"
#include "engine/tools.h"
#include "shell/api.h"
#include "shell/page_script.h"
#include "util/path_text.h"

namespace ovri {

namespace fs = std::filesystem;

Api::Api(ToolPaths tools)
    : tools_(std::move(tools)),
      source_(tools_.ffprobe),
      queue_(tools_, events_, source_, hardware_),
      estimator_(tools_),
      source_choice_(tools_, source_, events_) {}

Api::~Api() { stop_all(); }

nlohmann::json Api::start_encode(const nlohmann::json& opts) {
    const ConversionOptions options = read_options(opts.is_object() ? opts : nlohmann::json::object());
    const std::string source = source_.path();
    const bool waiting = !queue_.waiting_paths().empty();
    if (!waiting && !source.empty()) {
        // Nothing waits: Start converts the shown file again (other options, say).
        const auto rows = queue_.rows();
        auto shown = std::find_if(rows.rbegin(), rows.rend(), [&](const QueueRow& r) { return r.path == source; });
        if (shown == rows.rend() || !queue_.requeue(shown->id)) queue_.add({source});
    }
    if (!waiting && source.empty()) {
        // No job starts, so none ends: only the page hears why.
        events_.send(job_ended_script({JobEnd::failed, "No file", "Drop a video first"}));
        return {{"ok", false}};
    }
    return {{"ok", queue_.start(options)}};
}

nlohmann::json Api::cancel(const nlohmann::json& opts) {
    queue_.cancel(opts.is_object() && opts.contains("rest") && opts["rest"] == true);
    return {{"ok", true}};
}

void Api::stop_all() {
    source_.stop_reading();
    estimator_.stop();
    queue_.stop_and_join();
    source_choice_.stop();
}

nlohmann::json Api::output_status(const nlohmann::json& opts) {
    const ConversionOptions options = read_options(opts.is_object() ? opts : nlohmann::json::object());
    const std::string src = source_.path();
    if (src.empty()) return {{"name", ""}, {"exists", false}};
    const std::string out = output_path_for(src, options.fps, options.output_folder);
    std::error_code ec;
    nlohmann::json reply = {{"name", file_name_of(out)}, {"exists", fs::exists(path_from_utf8(out), ec)}};
    const auto info = source_.kept_info();
    // What stands in the output's way is said now, not after a whole encode.
    std::optional<std::string> folder_problem;
    if (!options.output_folder.empty()) folder_problem = output_folder_problem(options.output_folder);
    if (folder_problem) {
        reply["blocked"] = *folder_problem;
        reply["exists"] = false;
    } else if (auto problem = output_name_problem(out)) {
        reply["blocked"] = *problem;
    } else if (info) {
        // A bitrate's limit that the folder cannot hold stops the job as it starts.
        if (auto note = check_free_space(out, options.rate, info->duration)) reply["blocked"] = *note;
    }
    // The route Start would take, once the source's rate is known.
    if (info && info->has_video) {
        const bool tool = ai_tool_wanted(options) && find_rife_tool().has_value();
        const FrameRoute route = choose_frame_route(options, info->fps, tool);
        reply["route"] = frame_route_id(route);
        reply["routeLabel"] = frame_route_label(route, options.fps);
    }
    return reply;
}

nlohmann::json Api::size_estimate(const nlohmann::json& opts) {
    const ConversionOptions options = read_options(opts.is_object() ? opts : nlohmann::json::object());
    const std::string src = source_.path();
    const auto info = source_.kept_info();
    if (src.empty() || !info || !info->has_video) return nlohmann::json::object();
    const auto bytes = estimator_.estimate(src, *info, options);
    if (!bytes || source_.path() != src) return nlohmann::json::object();
    nlohmann::json reply = {{"bytes", *bytes}};
    // Only a forecast: the page warns, and Start stays open.
    const std::string out = output_path_for(src, options.fps, options.output_folder);
    if (auto note = forecast_space_note(out, *bytes)) reply["space"] = *note;
    return reply;
}

nlohmann::json Api::hardware_encoders() {
    const auto& working = hardware_.working(tools_.ffmpeg);
    nlohmann::json reply = {{"available", working}};
    if (working.empty()) reply["reason"] = NO_HARDWARE_ENCODER;
    return reply;
}

}  // namespace ovri
