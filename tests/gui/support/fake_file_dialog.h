// A stand-in for the open-file dialog behind the GTK toolkit's dialog seam
// (make_gtk_toolkit's file_dialog): it answers at once with the paths the test set,
// empty for a cancel, and records what it was shown, whose filters are the native
// dialog's (upper-case patterns added). Header-only; it must outlive the toolkit.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/file_dialog_gtk.h"

namespace ovri::test {

class FakeFileDialog {
public:
    void answer_with(std::vector<std::string> paths) {
        std::lock_guard lock(mu_);
        answer_ = std::move(paths);
    }
    // The filters of each showing, in order.
    std::vector<std::vector<FileFilter>> shown() const {
        std::lock_guard lock(mu_);
        std::vector<std::vector<FileFilter>> filters;
        for (const auto& r : shown_) filters.push_back(r.filters);
        return filters;
    }
    // Each showing whole: title, start folder and filters.
    std::vector<FileDialogRequest> requests() const {
        std::lock_guard lock(mu_);
        return shown_;
    }
    FileDialog dialog() {
        return [this](GtkWindow*, const FileDialogRequest& request,
                      std::function<void(std::vector<std::string>)> answer) {
            std::vector<std::string> paths;
            {
                std::lock_guard lock(mu_);
                shown_.push_back(request);
                paths = answer_;
            }
            answer(std::move(paths));
        };
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> answer_;
    std::vector<FileDialogRequest> shown_;
};

}  // namespace ovri::test
