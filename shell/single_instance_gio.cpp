// The single-instance rule through GApplication's unique name on the session bus.
#include <gio/gio.h>

#include "shell/single_instance.h"

namespace ovri {
namespace {

class GioSingleInstance final : public SingleInstance {
public:
    explicit GioSingleInstance(const std::string& app_id)
        : app_(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
        GError* error = nullptr;
        if (!g_application_register(app_, nullptr, &error)) {
            g_printerr("Running without the single-instance check: %s\n", error ? error->message : "unknown");
            g_clear_error(&error);
            return;
        }
        if (g_application_get_is_remote(app_)) {
            // The running copy's "activate" brings its window up; wait until it is sent.
            g_application_activate(app_);
            if (GDBusConnection* bus = g_application_get_dbus_connection(app_))
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            handed_over_ = true;
            return;
        }
        g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             auto* me = static_cast<GioSingleInstance*>(self);
                             if (me->handler_) me->handler_();
                         }),
                         this);
    }
    ~GioSingleInstance() override { g_object_unref(app_); }

    bool handed_over() const override { return handed_over_; }
    void on_handover(std::function<void()> handler) override { handler_ = std::move(handler); }

private:
    GApplication* app_;
    bool handed_over_ = false;
    std::function<void()> handler_;  // toolkit thread only
};

}  // namespace

std::unique_ptr<SingleInstance> claim_single_instance(const std::string& app_id) {
    return std::make_unique<GioSingleInstance>(app_id);
}

}  // namespace ovri
