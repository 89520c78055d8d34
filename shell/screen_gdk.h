// The screen's size and the windows' rounded corners through GDK.
#pragma once

#include <gtk/gtk.h>

namespace ovri {

// Gives the realised top-level window rounded corners, kept as it is resized and
// dropped while it is maximised. Toolkit's thread only; does nothing before it is realised.
void keep_window_corners_rounded(GtkWidget* window);

}  // namespace ovri
