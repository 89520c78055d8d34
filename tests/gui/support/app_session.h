// The real program's main window, built in-process on the real toolkit, for the
// end-to-end tests: the page is driven and read back through script evaluation,
// drops go where the native window's drops go and dialog choices through the
// toolkit's dialog seam, "[dnd]" lines are read from standard error, and the page
// can be saved as a PNG.
#pragma once

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_web/main_window.h"
#include "shell/api.h"
#include "engine/tools.h"
#include "shell/toolkit.h"
#include "shell/window_operations.h"
#include "shell/window_toolkit_gtk.h"
#include "tests/gui/pages/window_harness.h"
#include "tests/gui/support/native_window.h"
#include "tests/support/test_support.h"

namespace ovri::test {

// Points standard error at a file for the scope, so that the "[dnd]" lines can be read
// while the program runs.
class StderrToFile {
public:
    explicit StderrToFile(fs::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        ::close(saved_);
    }
    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

private:
    fs::path file_;
    int saved_ = -1;
};

inline std::string file_uri(const fs::path& p) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// The config folder a session keeps its settings in: the one given, else one a test has
// set already in a folder of its own (a fake desktop's, in a TempDir), else the
// session's own; never the user's.
inline fs::path session_home(const char* variable, const fs::path& own) {
    const char* set = std::getenv(variable);
    const std::string value = set ? set : "";
    return value.find("/ovri_test_") != std::string::npos ? fs::path(value) : own;
}
inline fs::path session_config_home(const fs::path& given, const fs::path& own) {
    return given.empty() ? session_home("XDG_CONFIG_HOME", own) : given;
}

class AppSession {
public:
    // file_dialog: the open-file dialog (empty: GTK's own). The program's tools are those
    // beside this binary, as at start-up, unless given. The remembered settings live in
    // config_home (empty: see session_config_home); folder_dialog: the folder
    // dialog (empty: GTK's own).
    explicit AppSession(const fs::path& log_file, FileDialog file_dialog = {}, ToolPaths tools = resolve_tool_paths(),
                        const fs::path& config_home = {}, FolderDialog folder_dialog = {})
        : config_env_("XDG_CONFIG_HOME", session_config_home(config_home, own_config_.path()).string()),
          // The list kept against a crash, likewise.
          state_env_("XDG_STATE_HOME", session_home("XDG_STATE_HOME", own_state_.path()).string()),
          err_(log_file) {
        toolkit_ = std::make_unique<Toolkit>(make_gtk_toolkit(std::move(file_dialog), std::move(folder_dialog)));
        api_ = std::make_unique<Api>(std::move(tools));
        window_ = &create_main_window(*toolkit_, *api_);
    }
    ~AppSession() {
        api_->stop_all();
        api_->attach_window(nullptr);
    }

    Api& api() { return *api_; }
    PageWindow& window() { return *window_; }
    const StderrToFile& log() const { return err_; }

    // The native window as the user sees it; nullopt once it is gone.
    std::optional<NativeFacts> native_facts() { return test::native_facts(APP_TITLE); }
    // The window manager's close button.
    void request_close() { test::request_close(APP_TITLE); }

    // Runs the loop on this thread while drive works on another; closes the window after.
    void run(const std::function<void()>& drive) { run_window(*toolkit_, *window_, drive); }

    // The value of a script expression in the page, as JSON (null when it fails).
    nlohmann::json eval(const std::string& expression) {
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        const std::string script = "JSON.stringify({v: (() => { return (" + expression + "); })()})";
        run_on_toolkit_thread([&] {
            WebKitWebView* view = web_view_titled(APP_TITLE);
            if (!view) return answer->set_value("");
            auto* heap = new std::shared_ptr<std::promise<std::string>>(answer);
            webkit_web_view_evaluate_javascript(
                view, script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer p) {
                    std::unique_ptr<std::shared_ptr<std::promise<std::string>>> done(
                        static_cast<std::shared_ptr<std::promise<std::string>>*>(p));
                    JSCValue* value =
                        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    std::string text;
                    if (value && jsc_value_is_string(value)) {
                        gchar* s = jsc_value_to_string(value);
                        text = s;
                        g_free(s);
                    }
                    if (value) g_object_unref(value);
                    (*done)->set_value(text);
                },
                heap);
        });
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return nullptr;
        const std::string text = future.get();
        if (text.empty()) return nullptr;
        return nlohmann::json::parse(text).value("v", nlohmann::json());
    }

    // Waits until a script expression in the page is truthy.
    bool wait_page(const std::string& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return eventually([&] { return eval("!!(" + condition + ")") == true; }, limit);
    }
    std::string text_of(const std::string& id) {
        auto v = eval("document.getElementById('" + id + "').textContent");
        return v.is_string() ? v.get<std::string>() : "";
    }
    std::string state() {
        auto v = eval("document.body.getAttribute('data-state')");
        return v.is_string() ? v.get<std::string>() : "";
    }
    void click(const std::string& id) { eval("document.getElementById('" + id + "').click(), 0"); }

    // The centre of an element in the web view's coordinates.
    std::pair<int, int> centre_of(const std::string& selector) {
        auto r = eval("(() => { const b = document.querySelector('" + selector +
                      "').getBoundingClientRect(); return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)]; })()");
        return {r.at(0).get<int>(), r.at(1).get<int>()};
    }

    // Waits until a frame of the preview strip is decoded and fully faded in.
    bool wait_for_strip_on_screen() {
        return wait_page(
            "[...document.querySelectorAll('#frames img')].some(i => i.complete && i.naturalWidth > 0 && "
            "getComputedStyle(i).opacity === '1')");
    }

    // Waits until the page is up and the host's drop listener is on #preview.
    bool ready_for_drops() {
        return wait_page("document.readyState === 'complete'") &&
               eventually([&] { return !err_.lines_starting("[dnd] drop listener registered").empty(); });
    }

    void drop_at(std::pair<int, int> point, const std::vector<fs::path>& files) {
        std::vector<std::string> uris;
        for (const auto& f : files) uris.push_back(file_uri(f));
        window_->drop(point.first, point.second, uris);
    }

    // The visible page as a PNG in the build folder; true when written.
    bool snapshot(const std::string& name) {
        const std::string path = std::string(OVRI_BUILD_DIR) + "/" + name;
        auto done = std::make_shared<std::promise<bool>>();
        auto future = done->get_future();
        run_on_toolkit_thread([&] {
            WebKitWebView* view = web_view_titled(APP_TITLE);
            if (!view) return done->set_value(false);
            struct Job {
                std::shared_ptr<std::promise<bool>> done;
                std::string path;
            };
            webkit_web_view_get_snapshot(
                view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer p) {
                    std::unique_ptr<Job> job(static_cast<Job*>(p));
                    cairo_surface_t* surface =
                        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                    bool ok = surface && cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
                    if (surface) cairo_surface_destroy(surface);
                    job->done->set_value(ok);
                },
                new Job{done, path});
        });
        return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready && future.get();
    }

private:
    TempDir own_config_;
    TempDir own_state_;
    ScopedEnv config_env_;
    ScopedEnv state_env_;
    StderrToFile err_;
    std::unique_ptr<Toolkit> toolkit_;
    std::unique_ptr<Api> api_;  // after the toolkit: stopped and gone before it
    PageWindow* window_ = nullptr;
};

}  // namespace ovri::test
