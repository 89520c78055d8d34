// Telling the user how a conversion ended while they work in another window.
#pragma once

#include "shell/api.h"
#include "shell/single_instance.h"
#include "shell/window.h"

namespace ovri {

// From now on, a run that ends while window is not active sends a desktop notification
// through instance: how its one video ended, or how many of its videos were converted
// and failed. A cancel is the user's own doing and sends none. Call before the loop runs.
void notify_when_away(Api& api, Window& window, SingleInstance& instance);

// The notification's title for a job's end.
const char* away_notice_title(JobEnd end);

}  // namespace ovri
