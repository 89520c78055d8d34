// Files dragged from other applications onto the web view, on GTK: each drop reported
// once, as its point and URIs, through the window's drop event.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovri {

struct GtkWindowState;

// A drag from another application over the web view. WebKit asks for the data as soon
// as a drag enters (again after each re-entry), never at the drop, so the file list
// is kept from the hover and used only when this same drag is dropped.
struct DragOver {
    GdkDragContext* context = nullptr;  // held; identifies the drag
    std::optional<std::vector<std::string>> uris;
    std::optional<std::pair<int, int>> drop_point;
    guint forget_source = 0;  // an idle forgetting the drag after it left
};

// Follows drags over view; signal_data is the window's, living as long as its widget.
void connect_file_drops(GtkWidget* view, std::shared_ptr<GtkWindowState>* signal_data);

// Lets go of the drag being followed, if any.
void forget_drag(GtkWindowState& st);

}  // namespace ovri
