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

RunEndListener away_notifier(Window& window, SingleInstance& instance) {
    return [&window, &instance](const QueueTally& tally, const JobOutcome& last) {
        const int ended = tally.converted + tally.failed + tally.cancelled;
        if (window.is_active() || ended == 0 || ended == tally.cancelled) return;
        // One video: how it ended; several: how many of each.
        if (ended == 1) {
            instance.notify(away_notice_title(last.end), last.note);
        } else {
            instance.notify(tally.failed > 0 ? "Conversions ended" : "Conversions done", queue_tally_text(tally));
        }
    };
}

}  // namespace ovri
