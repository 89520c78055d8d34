// A job's end told to the desktop when the user cannot see the page.
#include "app_web/away_notice.h"

namespace ovri {

const char* away_notice_title(JobEnd end) {
    switch (end) {
        case JobEnd::done:
            return "Conversion done";
        case JobEnd::failed:
            return "Conversion failed";
        case JobEnd::cancelled:
            break;
    }
    return "Conversion stopped";
}

void notify_when_away(Api& api, Window& window, SingleInstance& instance) {
    api.set_job_end_listener([&window, &instance](JobEnd end, const std::string&, const std::string& note) {
        if (end == JobEnd::cancelled || window.is_active()) return;
        instance.notify(away_notice_title(end), note);
    });
}

}  // namespace ovri
