/*
 * Ties the native toolkit, its windows and their shared worker pool into one lifetime.
 */
#include "shell/toolkit.h"

#include <utility>

namespace ovri {

Toolkit::Toolkit(std::unique_ptr<NativeToolkit> native) : native_(std::move(native)) {}

Toolkit::~Toolkit() {
    // Workers end first, as a running call may still use a window.
    calls_.stop_and_join();
    windows_.clear();
    native_.reset();  // the native windows go with it
}

PageWindow& Toolkit::create_window(const WindowSettings& settings, ExposedObject exposed) {
    windows_.push_back(std::make_unique<PageWindow>(*native_, calls_, settings, std::move(exposed)));
    return *windows_.back();
}

void Toolkit::run() {
    native_->run();
    calls_.stop_and_join();
}

}  // namespace ovri
