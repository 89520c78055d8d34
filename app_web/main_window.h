// The main window: created with the page and the host object exposed to it, placed
// in the middle of the primary screen, and the loop run until it is destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_web/file_opener.h"
#include "shell/api.h"
#include "shell/single_instance.h"
#include "shell/window_operations.h"
#include "shell/toolkit.h"

namespace ovri {

// The settings the main window is created with, at place.
WindowSettings main_window_settings(const Placement& place);

// Creates the main window for api on toolkit, attaches it to api, connects the
// page calls to it and attaches the "shown" and "loaded" handlers. The settings are
// read from the user's config folder first (the window takes their size and place)
// and its last size and place are kept there when it closes. The loop is not run.
PageWindow& create_main_window(Toolkit& toolkit, Api& api);

// Handler of the window's "shown" event: size and place it on the screen (as kept, when
// it was), then round the corners.
void on_main_window_shown(Window& window, const std::optional<WindowGeometry>& kept = std::nullopt);

// Once the window is gone: a conversion still running is stopped, and its hidden
// partial output and scratch folders are removed rather than left behind.
void end_program(Api& api);

// A later launch brings window to the front; the files this launch named (files) or a
// later one hands over become api's source once the page has loaded. Call before the
// loop runs; end the opener after the loop, before the Api stops.
std::unique_ptr<FileOpener> accept_files(Window& window, Api& api, SingleInstance& instance,
                                         const std::vector<std::string>& files);

// One Api, the main window, the loop; returns once the window has been destroyed and
// every thread and child of the program has been stopped. files: as for accept_files.
void main(Toolkit& toolkit, SingleInstance& instance, const std::vector<std::string>& files = {});

}  // namespace ovri
