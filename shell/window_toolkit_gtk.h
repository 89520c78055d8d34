// The window toolkit on GTK 3 + WebKitGTK (X11).
#pragma once

#include <memory>

#include "shell/file_dialog_gtk.h"
#include "shell/toolkit_thread_gtk.h"
#include "shell/window_toolkit.h"

namespace ovri {

// Loads GTK (X11 backend) and returns the toolkit; the calling thread becomes the
// toolkit's thread. The open-file and folder dialogs are file_dialog and folder_dialog
// (empty: GTK's own). Throws
// std::runtime_error when no display can be opened. May be called more than once in
// a process (tests do).
std::unique_ptr<NativeToolkit> make_gtk_toolkit(FileDialog file_dialog = {}, FolderDialog folder_dialog = {});

}  // namespace ovri
