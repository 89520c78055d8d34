#include "shell/drag_drop_gtk.h"

#include "shell/window_gtk.h"

namespace ovri {

void forget_drag(GtkWindowState& st) {
    if (st.drag.forget_source) g_source_remove(st.drag.forget_source);
    if (st.drag.context) g_object_unref(st.drag.context);
    st.drag = DragOver{};
}

namespace {

// The state of this drag; whatever an earlier drag left behind is dropped.
DragOver& drag_of(GtkWindowState& st, GdkDragContext* context) {
    if (st.drag.context != context) {
        forget_drag(st);
        st.drag.context = GDK_DRAG_CONTEXT(g_object_ref(context));
    }
    if (st.drag.forget_source) {  // back over the view, or dropped: still the same drag
        g_source_remove(st.drag.forget_source);
        st.drag.forget_source = 0;
    }
    return st.drag;
}

// Hands the files over once the drop has come and its data is in, in either order.
void finish_drop_when_complete(GtkWindowState& st) {
    DragOver& d = st.drag;
    if (!d.drop_point || !d.uris) return;
    auto [x, y] = *d.drop_point;
    auto uris = std::move(*d.uris);
    forget_drag(st);
    if (st.view && st.events.drop) st.events.drop(x, y, uris);
}

extern "C" {

static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
    drag_of(state_of(data), context);
    return FALSE;  // WebKit answers the motion
}

static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto& st = *static_cast<WindowSignalData*>(data);
    if (st->drag.context != context || st->drag.forget_source) return;
    // GTK also sends a leave just before the drop; forgetting waits until the drop
    // handler had its chance to claim the drag.
    st->drag.forget_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto& held = state_of(p);
            held.drag.forget_source = 0;
            forget_drag(held);
            return G_SOURCE_REMOVE;
        },
        new WindowSignalData(st), [](gpointer p) { delete static_cast<WindowSignalData*>(p); });
}

static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
    auto& st = state_of(data);
    drag_of(st, context).drop_point = std::make_pair(x, y);
    finish_drop_when_complete(st);
    return FALSE;  // WebKit goes on with the page's own drop events
}

static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                  guint, gpointer data) {
    auto& st = state_of(data);
    if (st.drag.context != context) return;  // late data of a drag that has left
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return;  // another target of the same drag
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
    g_strfreev(uris);
    st.drag.uris = std::move(list);
    finish_drop_when_complete(st);
}

}  // extern "C"
}  // namespace

void connect_file_drops(GtkWidget* view, WindowSignalData* signal_data) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), signal_data);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), signal_data);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), signal_data);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), signal_data);
}

}  // namespace ovri
