// Telling the user how a conversion ended while they work in another window.
#pragma once

#include "engine/job_queue.h"
#include "shell/page_events.h"
#include "shell/single_instance.h"
#include "shell/window.h"

namespace ovri {

// A run end listener that, when a run ends while window is not active, sends a desktop
// notification through instance: how its one video ended, or how many of its videos
// were converted and failed. A cancel is the user's own doing and sends none.
RunEndListener away_notifier(Window& window, SingleInstance& instance);

// The notification's title for a job's end.
const char* away_notice_title(JobEnd end);

}  // namespace ovri
