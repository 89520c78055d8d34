// Stand-ins for the desktop around the program, for tests on a private session bus: a
// file manager and a notification server that record what they are asked, and a
// default application (for videos and folders) that records what it is given.
// Header-only.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/gui/support/fake_bus_service.h"
#include "tests/support/test_support.h"

namespace ovri::test {

// The file manager's and the notification server's D-Bus services on the bus at
// address. Make it on the thread whose main loop runs (the calls are answered there).
class FakeDesktopServices : private FakeBusService {
public:
    struct Notification {
        std::string summary, body;
        std::vector<std::string> actions;
        std::string desktop_entry;
        unsigned id = 0;
    };

    explicit FakeDesktopServices(const std::string& address)
        : FakeBusService(address, R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)") {
        static const GDBusInterfaceVTable vtable{&FakeDesktopServices::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", info_->interfaces[1], &vtable,
                                          this, nullptr, nullptr);
        own("org.freedesktop.FileManager1");
        own("org.freedesktop.Notifications");
    }
    // The file manager leaves the session.
    void drop_file_manager() { call_bus("ReleaseName", g_variant_new("(s)", "org.freedesktop.FileManager1")); }

    std::vector<std::vector<std::string>> shown() const {
        std::lock_guard lock(mu_);
        return shown_;
    }
    std::vector<Notification> notifications() const {
        std::lock_guard lock(mu_);
        return notifications_;
    }
    // The user clicks the notification.
    void click(unsigned id) {
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeDesktopServices*>(data);
        const std::string m = method;
        if (m == "ShowItems") {
            const gchar** uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(params, "(^a&s&s)", &uris, &startup);
            std::vector<std::string> list;
            for (const gchar** u = uris; u && *u; ++u) list.emplace_back(*u);
            g_free(uris);
            std::lock_guard lock(self->mu_);
            self->shown_.push_back(list);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (m == "Notify") {
            Notification n;
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            const gchar** actions = nullptr;
            GVariant* hints = nullptr;
            g_variant_get(params, "(&su&s&s&s^a&s@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            n.summary = summary;
            n.body = body;
            for (const gchar** a = actions; a && *a; ++a) n.actions.emplace_back(*a);
            g_free(actions);
            const gchar* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
            g_variant_unref(hints);
            std::lock_guard lock(self->mu_);
            n.id = replaces ? replaces : static_cast<unsigned>(self->notifications_.size() + 1);
            self->notifications_.push_back(n);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
        } else if (m == "GetCapabilities") {
            const gchar* caps[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    mutable std::mutex mu_;
    std::vector<std::vector<std::string>> shown_;
    std::vector<Notification> notifications_;
};

// The desktop's default application for MP4 videos and for folders, set up in folder
// (pointed at by XDG_DATA_HOME and XDG_CONFIG_HOME for the scope, which must begin
// before GLib first reads them, i.e. before the toolkit loads): a script that writes
// each path it is given as a line of a file.
class RecordingDefaultApp {
public:
    explicit RecordingDefaultApp(const std::filesystem::path& folder)
        : record_(folder / "opened.txt"),
          data_("XDG_DATA_HOME", (folder / "data").string()),
          config_("XDG_CONFIG_HOME", (folder / "config").string()) {
        namespace fs = std::filesystem;
        fs::create_directories(folder / "data" / "applications");
        fs::create_directories(folder / "config");
        const fs::path script = folder / "record-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record_.string()
                              << "'; done\n";
        fs::permissions(script, fs::perms::owner_all);
        std::ofstream(folder / "data" / "applications" / "ovri-test-player.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test player\nExec=" << script.string()
            << " %f\nMimeType=video/mp4;inode/directory;\n";
        std::ofstream(folder / "config" / "mimeapps.list")
            << "[Default Applications]\nvideo/mp4=ovri-test-player.desktop\ninode/directory=ovri-test-player.desktop\n";
    }
    // The paths it was given so far, in order.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path record_;
    ScopedEnv data_, config_;
};

}  // namespace ovri::test
