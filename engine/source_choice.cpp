// Making a file the current source, whichever way it was chosen: one probe, kept for
// the job, and the page told in order (the choice, the summary, the strip).
#include <string>

#include <nlohmann/json.hpp>

#include "engine/api.h"
#include "engine/output_file.h"
#include "engine/page_text.h"
#include "engine/source_check.h"
#include "engine/tools.h"

namespace ovri {

using nlohmann::json;

json Api::_choose_source(const std::string& path) {
    {
        std::lock_guard order(_source_page_mu);
        bool refused = false;
        {
            std::lock_guard lock(_mu);
            refused = _job_running;
            if (!refused) {
                _src = path;
                _src_info.reset();
            }
        }
        if (refused) return _refuse_choice();
        // The old file's extraction stops now rather than compete with the probe.
        _preview.drop_request();
        _js(file_chosen_script(file_name_of(path)));
    }

    const MediaInfo info = probe_media(path);
    std::string problem = missing_tools_note();
    if (problem.empty()) problem = source_problem(info, path);

    std::lock_guard order(_source_page_mu);
    {
        std::lock_guard lock(_mu);
        // A later choice made while this file was read sends its own summary; this one
        // would show a file that Start no longer converts.
        if (_src != path) return json::object();
        _src_info = info;
    }
    // The length serves the page's size estimate, which only a file that converts needs.
    const double duration = problem.empty() ? info.duration : 0;
    _js(file_loaded_script(file_name_of(path), info.summary, problem, duration));
    if (info.has_video) {
        _request_preview(path);
    } else {
        _js(std::string(NO_PREVIEW_SCRIPT));
    }
    json reply = json::object();
    reply["path"] = path;
    reply["name"] = file_name_of(path);
    reply["meta"] = info.summary;
    if (!problem.empty()) reply["problem"] = problem;
    if (duration > 0) reply["duration"] = duration;
    return reply;
}

bool Api::_job_is_running() const {
    std::lock_guard lock(_mu);
    return _job_running;
}

json Api::_refuse_choice() const {
    const std::string note = "A conversion is running: the file can change when it has ended";
    _js(notice_script(note));
    return {{"refused", note}};
}

}  // namespace ovri
