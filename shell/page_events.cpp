#include "shell/page_events.h"

#include <cmath>

#include "util/text_utils.h"
#include "shell/page_script.h"

namespace ovri {

void PageEvents::send(const std::string& script) const {
    if (!sink_) return;
    try {
        sink_(script);
    } catch (...) {
        // A page call never fails its caller.
    }
}

void PageEvents::progress(const JobProgress& r) {
    const std::string percent = r.tenths ? format_fixed(r.percent, 1) : std::to_string(std::lround(r.percent));
    send(progress_script(percent, r.phase, r.note));
}

void PageEvents::job_ended(const JobOutcome& o) {
    send(progress_script(std::to_string(o.percent), o.phase, o.note));
    if (!job_end_) return;
    try {
        job_end_(o.end, o.phase, o.note);
    } catch (...) {
        // Telling the desktop never changes the job's outcome.
    }
}

void PageEvents::output_saved(const SavedOutput& o) { send(output_script(o)); }

void PageEvents::source_chosen(const std::string& name) { send(file_chosen_script(name)); }

void PageEvents::source_read(const SourceSummary& s) {
    send(file_loaded_script(s.name, s.meta, s.problem, s.duration));
}

void PageEvents::preview_ready(const std::vector<std::filesystem::path>& frames) {
    std::string script;
    try {
        script = preview_script(frames);
    } catch (...) {
        // A frame that cannot be read leaves the file without a preview.
    }
    send(script.empty() ? std::string(NO_PREVIEW_SCRIPT) : script);
}

void PageEvents::notice(const std::string& text) { send(notice_script(text)); }

}  // namespace ovri
