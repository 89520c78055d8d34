// The page's web view on WebKitGTK: its settings, the prelude injected before the
// page's scripts, the message channel the page calls the host through, scripts
// evaluated in it, and the refusal of any navigation away from the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/window_toolkit.h"

namespace ovri {

struct GtkWindowState;

// The channel below as the prelude reaches it: window.webkit.messageHandlers.
PageChannel webkit_page_channel();

// A web view painting background until the page does, with prelude injected at
// document start and the page's messages going to the window's events.
// signal_data is the window's, living as long as its widget.
GtkWidget* create_web_view(const std::string& prelude, const std::string& background,
                           std::shared_ptr<GtkWindowState>* signal_data);

// Reports the page's loads and keeps the view on the page (st.page_uri).
void connect_web_view(GtkWidget* view, std::shared_ptr<GtkWindowState>* signal_data);

// Evaluates script in view; done, when given, receives the outcome on this thread.
void evaluate_in_view(WebKitWebView* view, const std::string& script, ScriptDone done);

}  // namespace ovri
