// The open-file and folder dialogs on GTK.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/window.h"

typedef struct _GtkWindow GtkWindow;

namespace ovri {

// Shows an open-file dialog over parent (none: over no window) with filters as given,
// on the toolkit's thread; answer receives the chosen paths, none when cancelled,
// then or later on that thread.
using FileDialog = std::function<void(GtkWindow* parent, const std::vector<FileFilter>& filters,
                                      std::function<void(std::vector<std::string>)> answer)>;

// Shows a folder dialog over parent on the toolkit's thread; answer receives the chosen
// folder, "" when cancelled, then or later on that thread.
using FolderDialog = std::function<void(GtkWindow* parent, std::function<void(std::string)> answer)>;

// GTK's own folder dialog, through the desktop portal where there is one.
void show_native_folder_dialog(GtkWindow* parent, std::function<void(std::string)> answer);

// GTK's own dialog, through the desktop portal where there is one.
void show_native_file_dialog(GtkWindow* parent, const std::vector<FileFilter>& filters,
                             std::function<void(std::vector<std::string>)> answer);

// File filter patterns match case-sensitively in GTK: each pattern with its lower- and
// upper-case forms added after it, once each.
std::vector<FileFilter> with_both_cases(const std::vector<FileFilter>& filters);

}  // namespace ovri
