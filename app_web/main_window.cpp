#include "app_web/main_window.h"

#include <filesystem>
#include <system_error>

#include "app_web/away_notice.h"
#include "app_web/diagnostics_log.h"
#include "app_web/display_loss.h"
#include "app_web/exit_signals.h"
#include "engine/job_log.h"
#include "engine/leftovers.h"
#include "engine/platform/temp_paths.h"
#include "engine/tools.h"
#include "shell/page_bridge.h"
#include "shell/window_operations.h"

namespace ovri {
namespace {

// The icon beside the page in the first resource root that has it, or "".
std::string window_icon_file() {
    for (const auto& root : resource_roots()) {
        const auto icon = root / (OVRI_APP_NAME ".png");
        std::error_code ec;
        if (std::filesystem::is_regular_file(icon, ec)) return icon.string();
    }
    return {};
}

}  // namespace

WindowSettings main_window_settings(const Placement& place) {
    WindowSettings s;
    s.title = APP_TITLE;
    s.page_path = web_page_path();
    s.width = place.width;
    s.height = place.height;
    s.x = place.x;
    s.y = place.y;
    s.min_width = MIN_SIZE.width;
    s.min_height = MIN_SIZE.height;
    s.frameless = true;
    s.easy_drag = false;
    s.background = "#070809";        // the page's own, dark and light
    s.light_background = "#eef0f3";
    s.resizable = true;
    s.icon_file = window_icon_file();
    s.icon_name = OVRI_APP_NAME;  // the installed theme icon, named as the launcher entry's Icon=
    return s;
}

void on_main_window_shown(Window& window, const std::optional<WindowGeometry>& kept) {
    place_main_window(window, kept);
}

PageWindow& create_main_window(Toolkit& toolkit, Api& api) {
    // The options and the window's size and place as the user left them.
    if (auto file = settings_file()) api.use_settings_file(*file);
    if (auto state = program_state_dir()) api.keep_waiting_list_in(*state / "waiting.json");
    const auto kept = api.remembered().window;
    Placement place{120, 120, APP_SIZE.width, APP_SIZE.height};  // where the screen size cannot be read
    if (kept) place = {kept->x.value_or(120), kept->y.value_or(120), kept->width, kept->height};
    try {
        if (auto screen = primary_screen_size()) place = main_window_placement(screen->first, screen->second, kept);
    } catch (...) {
    }
    WindowSettings settings = main_window_settings(place);
    settings.maximized = kept && kept->maximized;
    PageWindow& window = toolkit.create_window(settings, expose_api(api));
    api.attach_window(&window);
    api.set_page_sink([&api](const std::string& script) {
        if (Window* w = api.attached_window()) w->evaluate_script(script);
    });
    try {
        window.on_shown([&window, kept] { on_main_window_shown(window, kept); });
        window.on_closing(
            [&api](const WindowPlace& p) { api.remember_window({p.width, p.height, p.x, p.y, p.maximized}); });
        // The page's maximise button shows the window's real state.
        window.on_maximized_changed([&api](bool maximized) {
            api.send_to_page(std::string("ovriWindowState(") + (maximized ? "true" : "false") + ")");
        });
        window.on_loaded([&api] { api.listen_for_drops(); });
        // The window manager's close asks first while a conversion runs.
        window.on_close_request([&api] { return api.may_close(); });
    } catch (...) {
    }
    return window;
}

std::unique_ptr<FileOpener> accept_files(Window& window, Api& api, SingleInstance& instance,
                                         const std::vector<std::string>& files) {
    auto opener =
        std::make_unique<FileOpener>([&api](const std::vector<std::string>& paths) { api.add_sources(paths); });
    window.on_loaded([opener = opener.get()] { opener->page_loaded(); });
    opener->open(files);
    instance.on_handover([&window, opener = opener.get()](const std::vector<std::string>& handed) {
        window.present();
        opener->open(handed);
    });
    return opener;
}

void main(Toolkit& toolkit, SingleInstance& instance, const std::vector<std::string>& files) {
    // Each job's story goes to the diagnostics log; it outlives the host's threads.
    JobLog job_log(write_to_diagnostics_log);
    Api api;
    api.set_event_observer(&job_log);
    Window& window = create_main_window(toolkit, api);
    auto opener = accept_files(window, api, instance, files);
    api.set_run_end_listener(away_notifier(window, instance));
    // Logout, Ctrl+C and a plain kill end the program the way closing the window does.
    ExitSignalWatch exit_signals([&window, &api] {
        api.stop_reading_sources();
        window.destroy();
    });
    // A lost display ends it the same way, without the window.
    DisplayLossWatch display_loss([&api] { end_program(api); });
    toolkit.run();  // returns once the window is gone and every page call has finished
    instance.on_handover(nullptr);
    opener.reset();  // no file is chosen once the program ends
    end_program(api);
    api.attach_window(nullptr);
}

void end_program(Api& api) {
    api.stop_all();
    remove_leftovers();
}

}  // namespace ovri
