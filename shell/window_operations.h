// The main window's identity, size and placement, plus the window operations the
// page may call (Api::minimize, Api::close, Api::open_url in window_operations.cpp).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "shell/settings_store.h"
#include "shell/window.h"

namespace ovri {

inline constexpr const char* APP_TITLE = "OvriPro Converter";

struct WindowSize {
    int width, height;
};
inline constexpr WindowSize APP_SIZE{1120, 720};
inline constexpr WindowSize MIN_SIZE{900, 640};

// Top-left corner that centres a w x h window on a screen_w x screen_h screen.
// Floor division (towards minus infinity); not clamped, so a window larger than
// the screen gets a negative position.
std::pair<int, int> centred_position(int screen_w, int screen_h, int w, int h);

// Where the main window goes on a screen_w x screen_h screen: its full size where it
// fits, else the screen's size (never below the minimum), centred and kept at or
// right of and below the screen's corner, so that the title bar and both window
// buttons stay reachable. A remembered size (and place) is taken instead, made to fit
// the screen in the same way.
struct Placement {
    int x, y, width, height;
};
Placement main_window_placement(int screen_w, int screen_h, const std::optional<WindowGeometry>& kept = std::nullopt);

// Sizes and places window on its screen by main_window_placement and rounds its
// corners. Where the screen's size cannot be read, it only takes the kept (or its
// full) size. A step that fails skips the rest; nothing is thrown.
void place_main_window(Window& window, const std::optional<WindowGeometry>& kept = std::nullopt);

}  // namespace ovri
