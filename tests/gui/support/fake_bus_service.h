// What every desktop service the tests stand in for has on a private session bus: a
// connection of its own, the interfaces it describes, and the names it owns.
// Header-only.
#pragma once

#include <gio/gio.h>

#include <stdexcept>
#include <string>

namespace ovri::test {

class FakeBusService {
public:
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

protected:
    FakeBusService(const std::string& address, const char* interfaces_xml) {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) throw std::runtime_error(error->message);
        info_ = g_dbus_node_info_new_for_xml(interfaces_xml, nullptr);
    }
    ~FakeBusService() {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(info_);
    }

    void own(const char* name) {
        // 4: do not queue; 1: the primary owner.
        GVariant* reply = call_bus("RequestName", g_variant_new("(su)", name, 4u));
        guint32 answer = 0;
        if (reply) g_variant_get(reply, "(u)", &answer);
        if (reply) g_variant_unref(reply);
        if (answer != 1) throw std::runtime_error(std::string("cannot own ") + name);
    }
    GVariant* call_bus(const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }

    GDBusConnection* bus_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
};

}  // namespace ovri::test
