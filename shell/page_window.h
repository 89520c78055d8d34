// The main window on a native toolkit, the same on every platform: the native window
// plus the page protocol on its message channel, element lookups, and the page's drop
// targets. Calls from any thread are carried to the toolkit's thread; page calls and
// event handlers run on the worker pool given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/background_thread.h"
#include "shell/page_protocol.h"
#include "shell/window.h"
#include "shell/window_toolkit.h"

namespace ovri {

class PageWindow : public Window {
public:
    // Opens the native window showing the page, with exposed reachable from it as
    // window.Api. Toolkit's thread only; toolkit and calls outlive the window.
    PageWindow(NativeToolkit& toolkit, WorkerPool& calls, const WindowSettings& settings, ExposedObject exposed);
    PageWindow(const PageWindow&) = delete;
    PageWindow& operator=(const PageWindow&) = delete;

    void move(int x, int y) override;
    void resize(int width, int height) override;
    void minimize() override;
    void toggle_maximized() override;
    bool is_maximized() override;
    void present() override;
    void destroy() override;
    void evaluate_script(const std::string& script) override;
    bool is_active() override;
    std::optional<std::pair<int, int>> screen_size() override;
    void round_corners() override;
    void on_shown(std::function<void()> handler) override;
    void on_loaded(std::function<void()> handler) override;
    void on_close_request(std::function<bool()> allow) override;
    void on_closing(std::function<void(const WindowPlace&)> handler) override;
    void on_maximized_changed(std::function<void(bool maximized)> handler) override;
    std::vector<std::string> open_file_dialog(const FileDialogRequest& request) override;
    std::string choose_folder_dialog(const FolderDialogRequest& request) override;
    std::optional<std::string> find_element(const std::string& selector) override;
    void add_drop_listener(const std::string& selector, DropListener listener) override;

    // Files dropped at (x, y) of the page, offered to the drop listeners whose element
    // lies under the point. The native window's drops come here; so may anything else
    // that receives files for a point of the page. Any thread; returns once offered.
    void drop(int x, int y, const std::vector<std::string>& uris);

private:
    struct State;
    std::shared_ptr<State> st_;
};

}  // namespace ovri
