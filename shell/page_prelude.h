// The page's side of the host bridge, run in the page before any of its own scripts.
#pragma once

#include <string>
#include <vector>

#include "shell/window_toolkit.h"

namespace ovri {

// The prelude over channel: window.Api with one promise-returning function per
// operation (a reply of undefined reads as null, a failure always as an Error), the
// window drag from elements marked data-window-drag, and a document-wide refusal of
// the browser's own drop handling (which would navigate to the dropped file).
std::string page_prelude(const std::vector<std::string>& operations, const PageChannel& channel);

}  // namespace ovri
