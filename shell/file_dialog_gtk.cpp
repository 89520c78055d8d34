/*
 * Shows GTK's native choosers and hands the result to a callback once the user responds. Each show
 * function configures a chooser, moves the callback to the heap, connects the response handler,
 * shows the dialog and then fits it to the screen. The show call does not wait for the user: the
 * response handler later collects the paths, calls the answer and releases both callback and
 * dialog. Filter patterns are added as given, so widening them with with_both_cases is a separate
 * step for the caller.
 */
#include "shell/file_dialog_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "shell/glib_string.h"

namespace ovri {
namespace {

using Answer = std::function<void(std::vector<std::string>)>;

}  // namespace

std::vector<FileFilter> with_both_cases(const std::vector<FileFilter>& filters) {
    std::vector<FileFilter> out;
    for (const auto& f : filters) {
        FileFilter both{f.label, {}};
        for (const auto& p : f.patterns) {
            // The original form comes first and repeats are dropped: *.Mp4 yields *.Mp4, *.mp4,
            // *.MP4, while *.mp4 yields only *.mp4 and *.MP4.
            for (std::string form : {p, take_string(g_utf8_strdown(p.c_str(), -1)),
                                     take_string(g_utf8_strup(p.c_str(), -1))}) {
                if (std::find(both.patterns.begin(), both.patterns.end(), form) == both.patterns.end())
                    both.patterns.push_back(form);
            }
        }
        out.push_back(std::move(both));
    }
    return out;
}

namespace {

// Opens the chooser in folder when it is still there; else GTK chooses.
void start_in(GtkFileChooser* chooser, const std::string& folder) {
    if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

// Tries the parent's monitor, then the primary one, then the first. With no monitor at all the
// area stays 0 by 0, which the caller takes as nothing to fit to.
GdkRectangle work_area_for(GtkWindow* parent) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    // A parent that is not yet realized has no GdkWindow, so it cannot tell which monitor it is
    // on.
    if (parent && gtk_widget_get_window(GTK_WIDGET(parent)))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
    // Some displays, Wayland ones among them, may report no primary monitor, hence the further
    // fallback.
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor) gdk_monitor_get_workarea(monitor, &area);
    return area;
}

}  // namespace

void fit_file_dialog_to_screen(GtkWindow* parent) {
    const GdkRectangle area = work_area_for(parent);
    if (area.width <= 0 || area.height <= 0) return;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWindow* dialog = GTK_WINDOW(l->data);
        // Only chooser dialogs belonging to this parent are touched; a null parent matches those
        // that have no transient parent.
        if (!GTK_IS_FILE_CHOOSER_DIALOG(dialog) || gtk_window_get_transient_for(dialog) != parent) continue;
        int width = 0, height = 0;
        gtk_window_get_size(dialog, &width, &height);
        // Sizes only ever shrink. In a 1920 by 1040 work area at (0, 0), a 900 by 1200 dialog
        // becomes 900 by 1040 and moves to (510, 0); one that already fits keeps its size and
        // place.
        const int fit_w = std::min(width, area.width), fit_h = std::min(height, area.height);
        if (fit_w != width || fit_h != height) {
            gtk_window_resize(dialog, fit_w, fit_h);
            gtk_window_move(dialog, area.x + (area.width - fit_w) / 2, area.y + (area.height - fit_h) / 2);
        }
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(windows);
}

void show_native_file_dialog(GtkWindow* parent, const FileDialogRequest& request, Answer answer) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                                               parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    start_in(GTK_FILE_CHOOSER(dialog), request.start_folder);
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.label.c_str());
        for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating ref
    }
    // The callback must outlive this function, and a signal handler carries just one pointer, so
    // it goes to the heap until the response.
    auto* heap = new Answer(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         // Takes ownership back, so the callback is freed when the handler ends.
                         // This relies on one response per dialog.
                         std::unique_ptr<Answer> answer(static_cast<Answer*>(p));
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // The caller owns both the list and its strings, so the paths are
                             // copied before everything is freed.
                             GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
                             g_slist_free_full(names, g_free);
                         }
                         (*answer)(std::move(paths));  // any other close counts as cancel
                         // Drops the reference gained at creation, and must come after the last
                         // use of d.
                         g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // Must follow the show call, since the dialog has to be among the toplevels to be found.
    fit_file_dialog_to_screen(parent);
}

void show_native_folder_dialog(GtkWindow* parent, const FolderDialogRequest& request,
                               std::function<void(std::string)> answer) {
    using FolderAnswer = std::function<void(std::string)>;
    // A null title or label leaves the choice to GTK; here only the accept button gets its own
    // text.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(),
                                                               parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                               "Select", nullptr);
    start_in(GTK_FILE_CHOOSER(dialog), request.start_folder);
    auto* heap = new FolderAnswer(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         std::unique_ptr<FolderAnswer> answer(static_cast<FolderAnswer*>(p));
                         std::string folder;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // A choice without a local filename gives null, which becomes "" and
                             // so reads as a cancel.
                             folder = take_string(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                         }
                         (*answer)(std::move(folder));  // any other close counts as cancel
                         g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    fit_file_dialog_to_screen(parent);
}

}  // namespace ovri
