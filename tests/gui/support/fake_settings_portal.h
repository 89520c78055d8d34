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

#include "tests/gui/support/fake_bus_service.h"

namespace ovri::test {

class FakeSettingsPortal : private FakeBusService {
public:
    // scheme: 0 no preference, 1 prefers dark, 2 prefers light.
    FakeSettingsPortal(const std::string& address, std::uint32_t scheme)
        : FakeBusService(address, R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)"), scheme_(scheme) {
        static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, PATH, info_->interfaces[0], &vtable, this, nullptr, nullptr);
        own("org.freedesktop.portal.Desktop");
    }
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

    std::atomic<std::uint32_t> scheme_;
};

}  // namespace ovri::test
