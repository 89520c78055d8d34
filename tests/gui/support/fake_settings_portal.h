// A stand-in for the desktop's settings portal on a private session bus: it answers
// org.freedesktop.appearance color-scheme with the value the test sets and announces each
// change. Make it on the thread whose main loop runs (the calls are answered there).
// Header-only.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ovri::test {

class FakeSettingsPortal {
public:
    // scheme: 0 no preference, 1 prefers dark, 2 prefers light.
    FakeSettingsPortal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) throw std::runtime_error(error->message);
        info_ = g_dbus_node_info_new_for_xml(R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)",
                                             nullptr);
        static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, PATH, info_->interfaces[0], &vtable, this, nullptr, nullptr);
        // 4: do not queue; 1: the primary owner.
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) g_variant_get(reply, "(u)", &answer);
        if (reply) g_variant_unref(reply);
        if (answer != 1) throw std::runtime_error("cannot own the portal's name");
    }
    ~FakeSettingsPortal() {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }
    FakeSettingsPortal(const FakeSettingsPortal&) = delete;
    FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

    // The user picks another preference in the desktop's settings.
    void change_to(std::uint32_t scheme) {
        scheme_ = scheme;
        g_dbus_connection_emit_signal(bus_, nullptr, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    static constexpr const char* PATH = "/org/freedesktop/portal/desktop";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeSettingsPortal*>(data);
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        g_variant_get(params, "(&s&s)", &space, &key);
        if (std::string(space) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
            return;
        }
        GVariant* value = g_variant_new_uint32(self->scheme_);
        // Read wraps the value in one more variant than ReadOne.
        if (std::string(method) == "Read") value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::atomic<std::uint32_t> scheme_;
};

}  // namespace ovri::test
