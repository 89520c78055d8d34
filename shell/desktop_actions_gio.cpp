// The desktop actions through GIO: default applications from the desktop's MIME
// associations, and the file managers' common D-Bus interface for showing a file.
#include "shell/desktop_actions.h"

#include <gio/gio.h>

#include "util/web_address.h"

namespace ovri {
namespace {

std::string uri_of(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

bool launch_default_for(const std::string& uri) {
    if (uri.empty()) return false;
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (!ok) {
        g_printerr("[desktop] cannot open %s: %s\n", uri.c_str(), error ? error->message : "unknown");
        g_clear_error(&error);
    }
    return ok;
}

// The file manager selects the item in a window of its own. A file manager that is not
// running yet is started by the bus, which can take a few seconds.
bool file_manager_shows(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 15000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_printerr("[desktop] no file manager to show %s: %s\n", uri.c_str(), error ? error->message : "unknown");
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

bool open_with_default_app(const std::string& path) { return launch_default_for(uri_of(path)); }

bool show_in_file_manager(const std::string& path) {
    const std::string uri = uri_of(path);
    if (uri.empty()) return false;
    if (file_manager_shows(uri)) return true;
    gchar* folder = g_path_get_dirname(path.c_str());
    const bool opened = launch_default_for(uri_of(folder));
    g_free(folder);
    return opened;
}

bool open_web_address(const std::string& url) { return is_web_address(url) && launch_default_for(url); }

}  // namespace ovri
