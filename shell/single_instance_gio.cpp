// The single-instance rule through GApplication's unique name on the session bus.
// A later launch with files calls the running copy's "open", one without calls its
// "activate"; both bring the window up there.
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/single_instance.h"

namespace ovri {
namespace {

// How long a later launch waits for the running copy to answer.
constexpr std::chrono::seconds ANSWER_LIMIT{3};
// How long a launch that is about to end waits for the desktop to take its notification.
constexpr int NOTICE_LIMIT_MS = 2000;

// A notification through the desktop's own service, for a copy that holds no name on
// the bus (GApplication sends only for the registered one).
void notify_directly(const std::string& app_id, const std::string& title, const std::string& body) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop finds the program's name and icon by its entry, as for its other notices.
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    const gchar* no_actions[] = {nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susss^asa{sv}i)", "", 0u, "", title.c_str(), body.c_str(), no_actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, NOTICE_LIMIT_MS, nullptr, &error);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_object_unref(bus);
}

class GioSingleInstance final : public SingleInstance {
public:
    GioSingleInstance(const std::vector<std::string>& files, const std::string& app_id)
        : app_(g_application_new(app_id.c_str(), G_APPLICATION_HANDLES_OPEN)), app_id_(app_id) {
        GError* error = nullptr;
        // A later launch asks the running copy for its actions while registering; a
        // frozen copy would hold it for D-Bus's 25 s, so the wait is cut short.
        GCancellable* give_up = g_cancellable_new();
        bool registered = false;
        {
            std::mutex mu;
            std::condition_variable cv;
            bool done = false;
            std::thread watch([&] {
                std::unique_lock lock(mu);
                if (!cv.wait_for(lock, ANSWER_LIMIT, [&] { return done; })) g_cancellable_cancel(give_up);
            });
            registered = g_application_register(app_, give_up, &error);
            {
                std::lock_guard lock(mu);
                done = true;
            }
            cv.notify_all();
            watch.join();
        }
        g_object_unref(give_up);
        if (!registered) {
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                frozen_ = true;
            } else {
                g_printerr("Running without the single-instance check: %s\n", error ? error->message : "unknown");
            }
            g_clear_error(&error);
            return;
        }
        if (g_application_get_is_remote(app_)) {
            hand_over(files);
            handed_over_ = true;
            return;
        }
        registered_ = true;
        // What a click on the program's notification does: the same as a later launch.
        GSimpleAction* raise = g_simple_action_new("raise", nullptr);
        g_signal_connect(raise, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             static_cast<GioSingleInstance*>(self)->handle({});
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(raise));
        g_object_unref(raise);
        g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<GioSingleInstance*>(self)->handle({});
                         }),
                         this);
        g_signal_connect(app_, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint n, gchar*, gpointer self) {
                             std::vector<std::string> paths;
                             for (gint i = 0; i < n; ++i) {
                                 if (char* path = g_file_get_path(files[i])) {
                                     paths.emplace_back(path);
                                     g_free(path);
                                 }
                             }
                             static_cast<GioSingleInstance*>(self)->handle(paths);
                         }),
                         this);
    }
    ~GioSingleInstance() override { g_object_unref(app_); }

    bool handed_over() const override { return handed_over_; }
    bool running_copy_frozen() const override { return frozen_; }
    void on_handover(HandoverHandler handler) override { handler_ = std::move(handler); }

    void notify(const std::string& title, const std::string& body) override {
        if (frozen_) {
            notify_directly(app_id_, title, body);
            return;
        }
        if (!registered_) return;
        struct Message {
            GApplication* app;
            std::string title, body;
        };
        // GApplication is used on the main loop's thread only; the message keeps it alive.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* m = static_cast<Message*>(p);
                GNotification* n = g_notification_new(m->title.c_str());
                g_notification_set_body(n, m->body.c_str());
                g_notification_set_default_action(n, "app.raise");
                g_application_send_notification(m->app, "conversion", n);
                g_object_unref(n);
                return G_SOURCE_REMOVE;
            },
            new Message{G_APPLICATION(g_object_ref(app_)), title, body},
            [](gpointer p) {
                auto* m = static_cast<Message*>(p);
                g_object_unref(m->app);
                delete m;
            });
    }

private:
    void hand_over(const std::vector<std::string>& files) {
        if (files.empty()) {
            g_application_activate(app_);
        } else {
            std::vector<GFile*> gfiles;
            for (const auto& f : files) gfiles.push_back(g_file_new_for_path(f.c_str()));
            g_application_open(app_, gfiles.data(), static_cast<gint>(gfiles.size()), "");
            for (GFile* f : gfiles) g_object_unref(f);
        }
        // The call is only queued; wait until it is sent before this copy ends.
        if (GDBusConnection* bus = g_application_get_dbus_connection(app_))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    void handle(const std::vector<std::string>& files) {
        if (handler_) handler_(files);
    }

    GApplication* app_;
    std::string app_id_;
    bool handed_over_ = false;
    bool frozen_ = false;
    bool registered_ = false;  // the running copy, on a session bus
    HandoverHandler handler_;  // toolkit thread only
};

}  // namespace

std::unique_ptr<SingleInstance> claim_single_instance(const std::vector<std::string>& files,
                                                      const std::string& app_id) {
    return std::make_unique<GioSingleInstance>(files, app_id);
}

}  // namespace ovri
