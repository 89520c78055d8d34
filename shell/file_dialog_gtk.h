// The open-file and folder dialogs on GTK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/window.h"

typedef struct _GtkWindow GtkWindow;

namespace ovri {

// Shows an open-file dialog over parent (none: over no window) as the request says,
// on the toolkit's thread; answer receives the chosen paths, none when cancelled,
// then or later on that thread.
using FileDialog = std::function<void(GtkWindow* parent, const FileDialogRequest& request,
                                      std::function<void(std::vector<std::string>)> answer)>;

// Shows a folder dialog over parent on the toolkit's thread; answer receives the chosen
// folder, "" when cancelled, then or later on that thread.
using FolderDialog =
    std::function<void(GtkWindow* parent, const FolderDialogRequest& request, std::function<void(std::string)> answer)>;

// GTK's own folder dialog, through the desktop portal where there is one.
void show_native_folder_dialog(GtkWindow* parent, const FolderDialogRequest& request,
                               std::function<void(std::string)> answer);

// GTK's own dialog, through the desktop portal where there is one.
void show_native_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                             std::function<void(std::vector<std::string>)> answer);

// GTK's own file dialog (the one shown where no portal serves) over parent, made to
// fit the work area of parent's monitor: its saved or natural size can be taller than
// a small screen. Does nothing when there is no such dialog.
void fit_file_dialog_to_screen(GtkWindow* parent);

// File filter patterns match case-sensitively in GTK: each pattern with its lower- and
// upper-case forms added after it, once each.
std::vector<FileFilter> with_both_cases(const std::vector<FileFilter>& filters);

}  // namespace ovri
