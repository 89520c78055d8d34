// A stand-in main window for the shell's unit tests: it records what the host asks
// of it and answers element lookups, drop registrations and the open-file dialog
// the way a test sets up. Header-only; a test attaches it to its Api.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.h"

namespace ovri::test {

// Setters, overrides and record() meet in one set of fields behind a single mutex, so a test may
// drive the window from one thread while the host calls it from another. Setters store prepared
// answers, overrides log the call and hand those answers back, and record() copies the log out.
// Callbacks flow the other way: the host registers a close handler and a drop listener, which
// request_close() and drop() later run on the test's own thread. drop() therefore needs an earlier
// add_drop_listener().
class FakeWindow : public Window {
public:
    // ---- what the test sets up ----
    void set_element(std::optional<std::string> description) { with_lock([&] { element_ = std::move(description); }); }
    // The failure stays armed for every later lookup. No setter disarms it, and even an empty
    // message counts as a failure because the optional is then engaged.
    void fail_lookup(std::string message) { with_lock([&] { lookup_failure_ = std::move(message); }); }
    void fail_resize(std::string message) { with_lock([&] { resize_failure_ = std::move(message); }); }
    void set_dialog_answer(std::vector<std::string> paths) { with_lock([&] { dialog_answer_ = std::move(paths); }); }
    void fail_dialog(std::string message) { with_lock([&] { dialog_failure_ = std::move(message); }); }
    void set_active(bool active) { with_lock([&] { active_ = active; }); }
    void set_screen(std::optional<std::pair<int, int>> size) { with_lock([&] { screen_ = size; }); }

    // ---- what the host did ----
    struct Record {
        std::vector<std::pair<int, int>> resizes, moves;
        int minimizes = 0, maximize_toggles = 0, presents = 0, destroys = 0, lookups = 0, roundings = 0;
        std::vector<std::string> lookup_selectors, listener_selectors, scripts;
        std::vector<std::vector<FileFilter>> dialogs;
        std::vector<FileDialogRequest> dialog_requests;
    };
    // Returns a snapshot copied under the lock; calls made afterwards don't appear in it, so take
    // a new one after each step.
    Record record() const {
        std::lock_guard lock(mu_);
        return rec_;
    }
    // The window manager's close: whether the window would close.
    bool request_close() {
        std::function<bool()> allow;
        // Only the copy happens under the lock. The handler runs after its release, so it may call
        // back into this window without locking mu_ twice.
        with_lock([&] { allow = close_request_; });
        // With no handler registered the window would close, so the result is true.
        return !allow || allow();
    }
    // Delivers a drop to the registered listener, as the toolkit would on a drop on it.
    void drop(const nlohmann::json& event) {
        DropListener listener;
        with_lock([&] { listener = listener_; });
        if (!listener) throw std::logic_error("no drop listener registered");
        listener(event);
    }

    // ---- Window ----
    void move(int x, int y) override { with_lock([&] { rec_.moves.emplace_back(x, y); }); }
    void resize(int w, int h) override {
        std::lock_guard lock(mu_);
        // Thrown before recording, so a failed resize leaves no entry in resizes, unlike a failed
        // lookup or dialog, which is logged first.
        if (resize_failure_) throw std::runtime_error(*resize_failure_);
        rec_.resizes.emplace_back(w, h);
    }
    void minimize() override { with_lock([&] { ++rec_.minimizes; }); }
    void toggle_maximized() override { with_lock([&] { ++rec_.maximize_toggles; }); }
    // Stays false even after toggle_maximized(), which only counts its calls.
    bool is_maximized() override { return false; }
    void present() override { with_lock([&] { ++rec_.presents; }); }
    void destroy() override { with_lock([&] { ++rec_.destroys; }); }
    void evaluate_script(const std::string& s) override { with_lock([&] { rec_.scripts.push_back(s); }); }
    // The callback is dropped, so it never runs.
    void on_shown(std::function<void()>) override {}
    void on_loaded(std::function<void()>) override {}
    bool is_active() override {
        std::lock_guard lock(mu_);
        return active_;
    }
    std::optional<std::pair<int, int>> screen_size() override {
        std::lock_guard lock(mu_);
        return screen_;
    }
    void round_corners() override { with_lock([&] { ++rec_.roundings; }); }
    void on_close_request(std::function<bool()> allow) override { with_lock([&] { close_request_ = std::move(allow); }); }
    std::vector<std::string> open_file_dialog(const FileDialogRequest& request) override {
        std::lock_guard lock(mu_);
        rec_.dialogs.push_back(request.filters);
        rec_.dialog_requests.push_back(request);
        if (dialog_failure_) throw std::runtime_error(*dialog_failure_);
        return dialog_answer_;
    }
    std::string choose_folder_dialog(const FolderDialogRequest&) override { return {}; }
    void on_closing(std::function<void(const WindowPlace&)>) override {}
    void on_maximized_changed(std::function<void(bool)>) override {}
    std::optional<std::string> find_element(const std::string& selector) override {
        std::lock_guard lock(mu_);
        ++rec_.lookups;
        rec_.lookup_selectors.push_back(selector);
        if (lookup_failure_) throw std::runtime_error(*lookup_failure_);
        return element_;
    }
    void add_drop_listener(const std::string& selector, DropListener listener) override {
        std::lock_guard lock(mu_);
        rec_.listener_selectors.push_back(selector);
        // One slot only: after registrations for "#a" and then "#b", listener_selectors holds both
        // but drop() reaches just the second listener.
        listener_ = std::move(listener);
    }

private:
    template <class F>
    void with_lock(F&& f) {
        // f runs with mu_ held and the mutex isn't recursive, so f must not call a member that
        // locks.
        std::lock_guard lock(mu_);
        f();
    }

    mutable std::mutex mu_;
    Record rec_;
    std::optional<std::string> element_;
    std::optional<std::string> lookup_failure_, resize_failure_, dialog_failure_;
    std::vector<std::string> dialog_answer_;
    DropListener listener_;
    bool active_ = true;
    std::optional<std::pair<int, int>> screen_;  // none: the screen cannot be read
    std::function<bool()> close_request_;
};


}  // namespace ovri::test
