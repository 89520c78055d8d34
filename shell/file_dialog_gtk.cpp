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

void show_native_file_dialog(GtkWindow* parent, const std::vector<FileFilter>& filters, Answer answer) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.label.c_str());
        for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating ref
    }
    auto* heap = new Answer(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         std::unique_ptr<Answer> answer(static_cast<Answer*>(p));
                         std::vector<std::string> paths;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
                             g_slist_free_full(names, g_free);
                         }
                         (*answer)(std::move(paths));  // any other close counts as cancel
                         g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_native_folder_dialog(GtkWindow* parent, std::function<void(std::string)> answer) {
    using FolderAnswer = std::function<void(std::string)>;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save to", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                               "Select", nullptr);
    auto* heap = new FolderAnswer(std::move(answer));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                         std::unique_ptr<FolderAnswer> answer(static_cast<FolderAnswer*>(p));
                         std::string folder;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             folder = take_string(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                         }
                         (*answer)(std::move(folder));  // any other close counts as cancel
                         g_object_unref(d);
                     }),
                     heap);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace ovri
