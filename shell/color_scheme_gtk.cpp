/*
 * Keeps GTK's dark-theme property in step with the desktop by passing the portal's answer and the
 * toolkit's settings through choose_color_scheme. The constructor applies what the toolkit says at
 * once, then asks for the session bus; on_bus subscribes to changes and starts the portal read,
 * and a portal answer or an outside change ends in apply. The fields are shared between callbacks
 * without a lock, so all of this has to run on one main loop. The callbacks hold a bare pointer to
 * the object, which is why its destructor cancels, unsubscribes and disconnects.
 */
#include "shell/color_scheme_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/color_scheme.h"

namespace ovri {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME_KEY = "color-scheme";
// The portal may be started for this call; the answer comes whenever it is ready.
constexpr int PORTAL_TIMEOUT_MS = 10000;
// WebKit reads this setting (and a theme name ending in "-dark") for prefers-color-scheme.
constexpr const char* PREFER_DARK = "gtk-application-prefer-dark-theme";

bool cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// The number inside a portal answer, however deeply its variants are nested (Read wraps
// the value once more than ReadOne).
std::optional<std::uint32_t> scheme_number(GVariant* value) {
    if (!value) return std::nullopt;
    GVariant* inner = g_variant_ref(value);
    // take_portal_answer has already removed one variant, so a ReadOne value arrives as the plain
    // number and needs no pass, while a Read value needs one. The inner value is fetched before
    // the outer is released.
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<std::uint32_t> out;
    // A value of another type gives an empty result, which counts as no portal answer.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return out;
}

class GtkDesktopColorScheme : public DesktopColorScheme {
public:
    GtkDesktopColorScheme() : cancel_(g_cancellable_new()) {
        settings_ = gtk_settings_get_default();
        if (settings_) {
            // The default settings object is borrowed from GTK, so a reference is taken here and
            // dropped in the destructor.
            g_object_ref(settings_);
            gboolean prefer_dark = FALSE;
            g_object_get(settings_, PREFER_DARK, &prefer_dark, nullptr);
            // Read before the first apply, because apply overwrites this same property and the
            // desktop's own wish could no longer be told from it.
            desktop_prefers_dark_ = prefer_dark;
            for (const char* name : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
                g_signal_connect(settings_, name, G_CALLBACK(on_setting_changed), this);
        }
        apply();
        g_bus_get(G_BUS_TYPE_SESSION, cancel_, on_bus, this);
    }

    ~GtkDesktopColorScheme() override {
        // A pending call still runs its callback after this, but finishes with a cancelled error,
        // and the callbacks return on that path before they touch the object.
        g_cancellable_cancel(cancel_);
        if (bus_) {
            if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
            g_object_unref(bus_);
        }
        if (settings_) {
            g_signal_handlers_disconnect_by_data(settings_, this);
            g_object_unref(settings_);
        }
        g_object_unref(cancel_);
    }

private:
    DesktopLook look() const {
        DesktopLook look;
        look.portal = portal_;
        look.toolkit_known = settings_ != nullptr;
        look.prefer_dark = desktop_prefers_dark_;
        // A non-empty GTK_THEME overrides the theme name in the settings: with
        // GTK_THEME=Adwaita:dark and no portal preference, the choice is dark even if the settings
        // name a light theme.
        if (const char* forced = std::getenv("GTK_THEME"); forced && *forced) {
            look.theme_name = forced;
        } else if (settings_) {
            gchar* name = nullptr;
            g_object_get(settings_, "gtk-theme-name", &name, nullptr);
            look.theme_name = name ? name : "";
            g_free(name);
        }
        return look;
    }

    // Writes the chosen scheme to GTK, and only when it differs from the present value. Going from
    // portal 1 to 0 with a light theme and no saved dark wish sets the property to TRUE and then
    // back to FALSE.
    void apply() {
        if (!settings_) return;
        const gboolean dark = choose_color_scheme(look()) == ColorScheme::dark;
        gboolean now = FALSE;
        g_object_get(settings_, PREFER_DARK, &now, nullptr);
        if (now == dark) return;
        // g_object_set emits the notify signal before it returns, so the flag is up exactly while
        // on_setting_changed would hear this write.
        setting_ = true;
        g_object_set(settings_, PREFER_DARK, dark, nullptr);
        setting_ = false;
    }

    // The method picks the callback: only ReadOne's handler retries, so a failing Read ends the
    // attempt instead of looping.
    void read_portal(const char* method) {
        g_dbus_connection_call(bus_, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method,
                               g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME_KEY), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, PORTAL_TIMEOUT_MS, cancel_,
                               g_str_equal(method, "ReadOne") ? on_read_one : on_read, this);
    }

    void take_portal_answer(GVariant* reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        portal_ = scheme_number(value);
        if (value) g_variant_unref(value);
        apply();
    }

    static void on_setting_changed(GtkSettings*, GParamSpec* property, gpointer data) {
        auto* self = static_cast<GtkDesktopColorScheme*>(data);
        if (self->setting_) return;  // our own change
        if (g_str_equal(property->name, PREFER_DARK)) {
            gboolean prefer_dark = FALSE;
            g_object_get(self->settings_, PREFER_DARK, &prefer_dark, nullptr);
            self->desktop_prefers_dark_ = prefer_dark;
        }
        // A new theme name needs no storing, since look reads it afresh.
        self->apply();
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (!bus) {
            g_error_free(error);  // no session bus (the toolkit's settings decide), or following ended
            return;
        }
        auto* self = static_cast<GtkDesktopColorScheme*>(data);
        self->bus_ = bus;
        // Subscribing before reading means a change made between the two is still heard. The last
        // argument before the flags limits delivery to signals whose first argument is the
        // appearance namespace.
        self->subscription_ = g_dbus_connection_signal_subscribe(
            bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH, APPEARANCE,
            G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed, self, nullptr);
        self->read_portal("ReadOne");
    }

    static void on_read_one(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            // Portals older than ReadOne still have Read.
            const bool retry = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            const bool gone = cancelled(error);
            g_error_free(error);
            if (retry && !gone) static_cast<GtkDesktopColorScheme*>(data)->read_portal("Read");
            return;
        }
        static_cast<GtkDesktopColorScheme*>(data)->take_portal_answer(reply);
        g_variant_unref(reply);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
            g_error_free(error);  // no portal, or one without the appearance settings
            return;
        }
        static_cast<GtkDesktopColorScheme*>(data)->take_portal_answer(reply);
        g_variant_unref(reply);
    }

    static void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer data) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The two strings point into parameters and are not freed; the value is a reference of our
        // own and is released below.
        g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
        auto* self = static_cast<GtkDesktopColorScheme*>(data);
        if (g_str_equal(space, APPEARANCE) && g_str_equal(key, COLOR_SCHEME_KEY)) {
            self->portal_ = scheme_number(value);
            self->apply();
        }
        if (value) g_variant_unref(value);
    }

    GCancellable* cancel_;
    GtkSettings* settings_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint subscription_ = 0;
    std::optional<std::uint32_t> portal_;
    // The dark wish as set from outside, never the value apply wrote; otherwise one dark answer
    // from the portal would keep the scheme dark after it was withdrawn.
    bool desktop_prefers_dark_ = false;
    bool setting_ = false;
};

}  // namespace

// The object stays at one heap address however the returned pointer is moved, as the registered
// callbacks require.
std::unique_ptr<DesktopColorScheme> follow_desktop_color_scheme() {
    return std::make_unique<GtkDesktopColorScheme>();
}

}  // namespace ovri
