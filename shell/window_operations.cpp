// The main window's placement and the window operations the page may call. Each
// swallows its failures: a window operation that fails changes nothing.
#include "shell/window_operations.h"

#include <algorithm>
#include <stdexcept>

#include "shell/api.h"
#include "shell/desktop_actions.h"

namespace ovri {

namespace {
int floor_div(int a, int b) {
    int q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

std::pair<int, int> centred_position(int screen_w, int screen_h, int w, int h) {
    return {floor_div(screen_w - w, 2), floor_div(screen_h - h, 2)};
}

Placement main_window_placement(int screen_w, int screen_h, const std::optional<WindowGeometry>& kept) {
    const int want_w = kept ? kept->width : APP_SIZE.width;
    const int want_h = kept ? kept->height : APP_SIZE.height;
    const int w = std::max(MIN_SIZE.width, std::min(want_w, screen_w));
    const int h = std::max(MIN_SIZE.height, std::min(want_h, screen_h));
    auto [x, y] = centred_position(screen_w, screen_h, w, h);
    if (kept && kept->x && kept->y) {
        // The remembered place, moved back onto the screen where it no longer fits.
        x = std::min(*kept->x, screen_w - w);
        y = std::min(*kept->y, screen_h - h);
    }
    return {std::max(0, x), std::max(0, y), w, h};
}

void place_main_window(Window& window, const std::optional<WindowGeometry>& kept) {
    // Size, place and round as one unit: the first step that fails skips the rest.
    try {
        const auto screen = window.screen_size();
        if (!screen) {
            window.resize(kept ? kept->width : APP_SIZE.width, kept ? kept->height : APP_SIZE.height);
            return;
        }
        const Placement p = main_window_placement(screen->first, screen->second, kept);
        window.resize(p.width, p.height);
        window.move(p.x, p.y);
        window.round_corners();
    } catch (...) {
    }
}

Window& Api::window() const {
    Window* w = attached_window();
    if (!w) throw std::runtime_error("the main window does not exist yet");
    return *w;
}

void Api::minimize() {
    try {
        if (Window* w = attached_window()) w->minimize();
    } catch (...) {
    }
}

nlohmann::json Api::toggle_maximize() {
    try {
        if (Window* w = attached_window()) w->toggle_maximized();
    } catch (...) {
    }
    return {{"ok", true}};
}

nlohmann::json Api::window_state() {
    bool maximized = false;
    try {
        Window* w = attached_window();
        maximized = w && w->is_maximized();
    } catch (...) {
    }
    return {{"maximized", maximized}};
}

void Api::close() {
    // The page asked first when rows were waiting: the user let them go.
    queue_.forget_waiting_list();
    stop_reading_sources();
    try {
        if (Window* w = attached_window()) w->destroy();
    } catch (...) {
    }
}

// Only web addresses are handed on (open_web_address): a page must not be able to open
// local files or run programs this way.
nlohmann::json Api::open_url(const std::string& url) {
    try {
        open_web_address(url);
    } catch (...) {
    }
    return {{"ok", true}};
}

}  // namespace ovri
