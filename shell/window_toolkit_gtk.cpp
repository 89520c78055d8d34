// The window toolkit on GTK 3 + WebKitGTK: one undecorated GtkWindow holding a
// WebKitWebView. Every GTK call happens on the thread that loaded GTK; other threads
// post work there with g_idle_add_full, and callers that need an answer wait for it
// unless the event loop has already ended.
#include "shell/window_toolkit_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/background_thread.h"

namespace ovri {
namespace {

using nlohmann::json;

// ---- the toolkit's thread and the waits on it ----

struct ToolkitThread {
    std::mutex mu;
    std::condition_variable cv;
    bool loaded = false;
    bool loop_ended = false;
    std::thread::id id;
};
ToolkitThread& toolkit_thread() {
    static ToolkitThread t;
    return t;
}

bool on_toolkit_thread() {
    auto& t = toolkit_thread();
    std::lock_guard lock(t.mu);
    return t.loaded && t.id == std::this_thread::get_id();
}

// Queues fn for the toolkit's thread; dropped once the loop has ended (it would never run).
void post(std::function<void()> fn) {
    {
        auto& t = toolkit_thread();
        std::lock_guard lock(t.mu);
        if (!t.loaded || t.loop_ended) return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Starts work on the toolkit's thread and waits until it calls finish (there, or later
// from a callback there). nullopt when the loop ended first or GTK is not loaded.
template <class T>
std::optional<T> await_toolkit(std::function<void(std::function<void(T)>)> start) {
    struct Slot {
        bool done = false;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>();
    auto& t = toolkit_thread();
    {
        std::lock_guard lock(t.mu);
        if (!t.loaded || t.loop_ended) return std::nullopt;
        if (t.id == std::this_thread::get_id())
            throw std::runtime_error("cannot wait for the window on its own thread");
    }
    post([slot, start = std::move(start)] {
        start([slot](T value) {
            auto& t = toolkit_thread();
            std::lock_guard lock(t.mu);
            if (slot->done) return;
            slot->value = std::move(value);
            slot->done = true;
            t.cv.notify_all();
        });
    });
    std::unique_lock lock(t.mu);
    t.cv.wait(lock, [&] { return slot->done || t.loop_ended; });
    return slot->done ? std::move(slot->value) : std::nullopt;
}

// ---- script evaluation ----

using ScriptDone = std::function<void(JSCValue* value, const GError* error)>;

void evaluate(WebKitWebView* view, const std::string& script, ScriptDone done) {
    auto* heap = new ScriptDone(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(p));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            (*done)(value, error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        heap);
}

std::string take_string(char* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// The page's side of the bridge, injected before any of the page's own scripts:
// window.Api with one promise-returning function per operation, the title-bar drag,
// and a document-wide refusal of the browser's own drop handling (which would
// navigate to the dropped file).
std::string page_prelude(const std::vector<std::string>& operations) {
    return R"JS((() => {
  const handlers = window.webkit.messageHandlers;
  const call = (op, args) => handlers.ovriApi.postMessage(JSON.stringify({op, args})).then(
    r => (r === undefined ? null : r),
    e => { throw (e instanceof Error ? e : new Error(String(e && e.message !== undefined ? e.message : e))); });
  const api = {};
  for (const op of )JS" + json(operations).dump() + R"JS() api[op] = (...args) => call(op, args);
  Object.defineProperty(window, 'Api', {value: Object.freeze(api), enumerable: true});
  const noDrag = 'button, input, select, textarea, a, [data-no-drag]';
  window.addEventListener('mousedown', e => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-window-drag]') || e.target.closest(noDrag)) return;
    handlers.ovriWindowDrag.postMessage('');
  }, true);
  const refuse = e => e.preventDefault();
  window.addEventListener('dragover', refuse, true);
  window.addEventListener('drop', refuse, true);
})();)JS";
}

std::string without_fragment(const std::string& uri) {
    return uri.substr(0, uri.find('#'));
}

// File filter patterns match case-sensitively in GTK: add the other-case forms.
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

std::mutex g_fake_dialog_mu;
gtk_test::FakeFileDialog g_fake_dialog;

// ---- one window ----

struct PressPoint {
    guint button = 1;
    int x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
};

// A drag from another application over the web view. WebKit asks for the data as soon
// as a drag enters (again after each re-entry), never at the drop, so the file list
// is kept from the hover and used only when this same drag is dropped.
struct DragOver {
    GdkDragContext* context = nullptr;  // held; identifies the drag
    std::optional<std::vector<std::string>> uris;
    std::optional<std::pair<int, int>> drop_point;
    guint forget_source = 0;  // an idle forgetting the drag after it left
};

struct WindowState {
    WindowSettings settings;
    ExposedObject exposed;
    WorkerPool* calls = nullptr;  // the toolkit's pool: page calls and event handlers run there
    std::string page_uri;
    std::function<void()> on_destroyed;  // the toolkit's loop bookkeeping

    // Toolkit thread only.
    GtkWidget* window = nullptr;  // null once destroyed
    WebKitWebView* view = nullptr;
    bool shown_fired = false;
    PressPoint last_press;
    DragOver drag;
    std::vector<std::pair<std::string, DropListener>> drop_listeners;

    std::mutex handlers_mu;
    std::vector<std::function<void()>> shown_handlers, loaded_handlers;
    std::function<bool()> close_request;

    void fire(std::vector<std::function<void()>> WindowState::*which) {
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(handlers_mu);
            handlers = this->*which;
        }
        for (auto& h : handlers) calls->submit(h);
    }
};

// One drop, real or synthesised: the files as full paths, offered to every listener
// whose element lies under the drop point.
void handle_drop(const std::shared_ptr<WindowState>& st, int x, int y, const std::vector<std::string>& uris) {
    WorkerPool* calls = st->calls;
    if (!st->view || st->drop_listeners.empty()) return;
    json files = json::array();
    for (const auto& uri : uris) {
        std::string path = take_string(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        std::string name = path.empty() ? uri.substr(uri.find_last_of('/') + 1)
                                        : take_string(g_path_get_basename(path.c_str()));
        files.push_back({{"name", name}, {"fullPath", path}});
    }
    json event = {{"dataTransfer", {{"files", files}}}};
    for (const auto& [selector, listener] : st->drop_listeners) {
        std::string probe = "(() => { const e = document.elementFromPoint(" + std::to_string(x) + ", " +
                            std::to_string(y) + "); return !!(e && e.closest(" + json(selector).dump() + ")); })()";
        evaluate(st->view, probe, [calls, listener, event](JSCValue* value, const GError*) {
            if (value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value)) {
                calls->submit([listener, event] { listener(event); });
            }
        });
    }
}

void forget_drag(WindowState& st) {
    if (st.drag.forget_source) g_source_remove(st.drag.forget_source);
    if (st.drag.context) g_object_unref(st.drag.context);
    st.drag = DragOver{};
}

extern "C" {

static void on_destroy(GtkWidget*, gpointer data) {
    auto* st = static_cast<std::shared_ptr<WindowState>*>(data);
    (*st)->window = nullptr;
    (*st)->view = nullptr;
    forget_drag(**st);
    if ((*st)->on_destroyed) (*st)->on_destroyed();
}

static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    std::function<bool()> allow;
    {
        std::lock_guard lock(st->handlers_mu);
        allow = st->close_request;
    }
    if (!allow) return FALSE;
    try {
        return allow() ? FALSE : TRUE;  // TRUE keeps the window
    } catch (...) {
        return FALSE;  // a failing question never keeps the user from closing
    }
}

static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (!st->shown_fired) {
        st->shown_fired = true;
        st->fire(&WindowState::shown_handlers);
    }
    return FALSE;
}

static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (event == WEBKIT_LOAD_FINISHED) st->fire(&WindowState::loaded_handlers);
}

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || without_fragment(uri) != without_fragment(st->page_uri)) {
        webkit_policy_decision_ignore(decision);  // a drop or link must never replace the page
        return TRUE;
    }
    return FALSE;
}

static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    st->last_press = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    return FALSE;
}

static void on_window_drag(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (!st->window) return;
    const auto& p = st->last_press;
    gtk_window_begin_move_drag(GTK_WINDOW(st->window), static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
}

// The state of this drag; whatever an earlier drag left behind is dropped.
static DragOver& drag_of(WindowState& st, GdkDragContext* context) {
    if (st.drag.context != context) {
        forget_drag(st);
        st.drag.context = GDK_DRAG_CONTEXT(g_object_ref(context));
    }
    if (st.drag.forget_source) {  // back over the view, or dropped: still the same drag
        g_source_remove(st.drag.forget_source);
        st.drag.forget_source = 0;
    }
    return st.drag;
}

// Hands the files over once the drop has come and its data is in, in either order.
static void finish_drop_when_complete(const std::shared_ptr<WindowState>& st) {
    DragOver& d = st->drag;
    if (!d.drop_point || !d.uris) return;
    auto [x, y] = *d.drop_point;
    auto uris = std::move(*d.uris);
    forget_drag(*st);
    handle_drop(st, x, y, uris);
}

static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    drag_of(*st, context);
    return FALSE;  // WebKit answers the motion
}

static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (st->drag.context != context || st->drag.forget_source) return;
    // GTK also sends a leave just before the drop; forgetting waits until the drop
    // handler had its chance to claim the drag.
    st->drag.forget_source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            auto& held = *static_cast<std::shared_ptr<WindowState>*>(p);
            held->drag.forget_source = 0;
            forget_drag(*held);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<WindowState>(st), [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });
}

static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    drag_of(*st, context).drop_point = std::make_pair(x, y);
    finish_drop_when_complete(st);
    return FALSE;  // WebKit goes on with the page's own drop events
}

static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                                  guint, gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    if (st->drag.context != context) return;  // late data of a drag that has left
    gchar** uris = gtk_selection_data_get_uris(selection);
    if (!uris) return;  // another target of the same drag
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
    g_strfreev(uris);
    st->drag.uris = std::move(list);
    finish_drop_when_complete(st);
}

// A page call of window.Api: the operation runs on a worker thread, the reply goes
// back on this thread as a JSON value made in the page's script context.
static gboolean on_api_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto& st = *static_cast<std::shared_ptr<WindowState>*>(data);
    std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : "";
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto exposed = st->exposed;
    const bool queued = st->calls->submit([exposed, text, context, reply] {
        std::string reply_json, error;
        bool failed = false;
        try {
            json message = json::parse(text);
            std::string op = message.at("op").get<std::string>();
            if (std::find(exposed.operations.begin(), exposed.operations.end(), op) == exposed.operations.end())
                throw std::runtime_error("no operation named " + op);
            json args = message.value("args", json::array());
            reply_json = exposed.call(op, args).dump(-1, ' ', false, json::error_handler_t::replace);
        } catch (const std::exception& e) {
            failed = true;
            error = e.what();
        } catch (...) {
            failed = true;
            error = "unknown failure";
        }
        post([=] {
            if (failed) {
                webkit_script_message_reply_return_error_message(reply, error.c_str());
            } else {
                JSCValue* result = jsc_value_new_from_json(context, reply_json.c_str());
                if (!result) result = jsc_value_new_null(context);
                webkit_script_message_reply_return_value(reply, result);
                g_object_unref(result);
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
    if (!queued) {  // the program is ending: the page's promise settles with no value
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    return TRUE;
}

}  // extern "C"

class GtkWebWindow : public Window {
public:
    GtkWebWindow(const WindowSettings& settings, ExposedObject exposed, WorkerPool& calls,
                 std::function<void()> on_destroyed)
        : st_(std::make_shared<WindowState>()) {
        st_->settings = settings;
        st_->exposed = std::move(exposed);
        st_->calls = &calls;
        st_->on_destroyed = std::move(on_destroyed);
        signal_data_ = new std::shared_ptr<WindowState>(st_);
        build();
    }
    ~GtkWebWindow() override {
        if (st_->window && on_toolkit_thread()) gtk_widget_destroy(st_->window);
    }

    void move(int x, int y) override {
        with_window([x, y](WindowState& s) { gtk_window_move(GTK_WINDOW(s.window), x, y); });
    }
    void resize(int width, int height) override {
        with_window([width, height](WindowState& s) { gtk_window_resize(GTK_WINDOW(s.window), width, height); });
    }
    void minimize() override {
        with_window([](WindowState& s) { gtk_window_iconify(GTK_WINDOW(s.window)); });
    }
    void present() override {
        with_window([](WindowState& s) { gtk_window_present(GTK_WINDOW(s.window)); });
    }
    void destroy() override {
        with_window([](WindowState& s) { gtk_widget_destroy(s.window); });
    }
    void evaluate_script(const std::string& script) override {
        with_window([script](WindowState& s) { evaluate(s.view, script, [](JSCValue*, const GError*) {}); });
    }

    bool is_active() override {
        auto st = st_;
        bool active = false;
        run_on_toolkit_thread([&] { active = st->window && gtk_window_is_active(GTK_WINDOW(st->window)); });
        return active;
    }

    void on_shown(std::function<void()> handler) override {
        std::lock_guard lock(st_->handlers_mu);
        st_->shown_handlers.push_back(std::move(handler));
    }
    void on_loaded(std::function<void()> handler) override {
        std::lock_guard lock(st_->handlers_mu);
        st_->loaded_handlers.push_back(std::move(handler));
    }
    void on_close_request(std::function<bool()> allow) override {
        std::lock_guard lock(st_->handlers_mu);
        st_->close_request = std::move(allow);
    }

    std::vector<std::string> open_file_dialog(const std::vector<FileFilter>& filters) override {
        auto st = st_;
        auto chosen = await_toolkit<std::vector<std::string>>(
            [st, filters = with_both_cases(filters)](std::function<void(std::vector<std::string>)> finish) {
                gtk_test::FakeFileDialog fake;
                {
                    std::lock_guard lock(g_fake_dialog_mu);
                    fake = g_fake_dialog;
                }
                if (fake) return finish(fake(filters));
                show_native_dialog(st->window ? GTK_WINDOW(st->window) : nullptr, filters, std::move(finish));
            });
        return chosen.value_or(std::vector<std::string>{});
    }

    std::optional<std::string> find_element(const std::string& selector) override {
        struct Answer {
            std::optional<std::string> description;
            std::string error;
        };
        auto st = st_;
        std::string script = "(() => { const e = document.querySelector(" + json(selector).dump() +
                             "); if (!e) return null; let d = '<' + e.tagName.toLowerCase();"
                             " if (e.id) d += ' id=\"' + e.id + '\"'; return d + '>'; })()";
        auto answer = await_toolkit<Answer>([st, script](std::function<void(Answer)> finish) {
            if (!st->view) return finish({std::nullopt, "the window is gone"});
            evaluate(st->view, script, [finish](JSCValue* value, const GError* error) {
                if (error) return finish({std::nullopt, error->message});
                if (!value || !jsc_value_is_string(value)) return finish({std::nullopt, ""});
                finish({take_string(jsc_value_to_string(value)), ""});
            });
        });
        if (!answer) throw std::runtime_error("the window's event loop has ended");
        if (!answer->error.empty()) throw std::runtime_error("cannot look up " + selector + ": " + answer->error);
        return answer->description;
    }

    void add_drop_listener(const std::string& selector, DropListener listener) override {
        if (!find_element(selector)) throw std::runtime_error("no element matches " + selector);
        auto st = st_;
        bool added = run_on_toolkit_thread([&] {
            if (st->view) st->drop_listeners.emplace_back(selector, std::move(listener));
        });
        if (!added) throw std::runtime_error("the window's event loop has ended");
    }

    std::shared_ptr<WindowState> state() const { return st_; }

private:
    // Fire-and-forget on the toolkit's thread; nothing once the window is gone.
    void with_window(std::function<void(WindowState&)> fn) {
        auto st = st_;
        post([st, fn = std::move(fn)] {
            if (st->window) fn(*st);
        });
    }

    static void show_native_dialog(GtkWindow* parent, const std::vector<FileFilter>& filters,
                                   std::function<void(std::vector<std::string>)> finish) {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        for (const auto& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.label.c_str());
            for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating ref
        }
        auto* heap = new std::function<void(std::vector<std::string>)>(std::move(finish));
        g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                             std::unique_ptr<std::function<void(std::vector<std::string>)>> finish(
                                 static_cast<std::function<void(std::vector<std::string>)>*>(p));
                             std::vector<std::string> paths;
                             if (response == GTK_RESPONSE_ACCEPT) {
                                 GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                                 for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<char*>(n->data));
                                 g_slist_free_full(names, g_free);
                             }
                             (*finish)(std::move(paths));  // any other close counts as cancel
                             g_object_unref(d);
                         }),
                         heap);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    // The file's image is the program's own in any prefix; the theme's name is the
    // fallback where the file is missing or its image loader is not installed.
    static void set_icon(GtkWindow* window, const std::string& file, const std::string& name) {
        if (!file.empty() && gtk_window_set_icon_from_file(window, file.c_str(), nullptr)) return;
        if (!name.empty()) gtk_window_set_icon_name(window, name.c_str());
    }

    void build() {
        const auto& s = st_->settings;
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
        gtk_window_move(GTK_WINDOW(window), s.x, s.y);
        if (s.min_width > 0 || s.min_height > 0) {
            GdkGeometry geometry{};
            geometry.min_width = s.min_width;
            geometry.min_height = s.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_decorated(GTK_WINDOW(window), !s.frameless);
        gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
        set_icon(GTK_WINDOW(window), s.icon_file, s.icon_name);

        // The background shows before the page paints, so the first frame is already dark.
        GtkCssProvider* css = gtk_css_provider_new();
        std::string rule = "window { background-color: " + s.background + "; }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "ovriApi", nullptr);
        webkit_user_content_manager_register_script_message_handler(content, "ovriWindowDrag");
        g_signal_connect(content, "script-message-with-reply-received::ovriApi", G_CALLBACK(on_api_message),
                         signal_data_);
        g_signal_connect(content, "script-message-received::ovriWindowDrag", G_CALLBACK(on_window_drag),
                         signal_data_);
        WebKitUserScript* prelude = webkit_user_script_new(
            page_prelude(st_->exposed.operations).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, prelude);
        webkit_user_script_unref(prelude);

        GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
        g_object_unref(content);
        // One local page with no animation-heavy content: software painting starts the
        // web process faster and without a GL context, and a document viewer's caches
        // are all a single page needs.
        WebKitSettings* web_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_page_cache(web_settings, FALSE);
        webkit_web_context_set_cache_model(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)),
                                           WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        GdkRGBA background;
        if (gdk_rgba_parse(&background, s.background.c_str()))
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

        g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), signal_data_);
        g_signal_connect(window, "map-event", G_CALLBACK(on_map), signal_data_);
        g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), signal_data_);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), signal_data_);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), signal_data_);
        g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), signal_data_);
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), signal_data_);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), signal_data_);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), signal_data_);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), signal_data_);
        // The signal data lives as long as the window widget.
        g_object_set_data_full(G_OBJECT(window), "ovri-window-state", signal_data_,
                               [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });

        gtk_container_add(GTK_CONTAINER(window), view);
        st_->window = window;
        st_->view = WEBKIT_WEB_VIEW(view);
        st_->page_uri = take_string(g_filename_to_uri(s.page_path.c_str(), nullptr, nullptr));
        if (st_->page_uri.empty()) throw std::runtime_error("the page path is not absolute: " + s.page_path);
        webkit_web_view_load_uri(st_->view, st_->page_uri.c_str());
        gtk_widget_show_all(window);
    }

    std::shared_ptr<WindowState> st_;
    std::shared_ptr<WindowState>* signal_data_ = nullptr;
};

class GtkToolkit : public Toolkit {
public:
    GtkToolkit() : loop_(g_main_loop_new(nullptr, FALSE)) {}
    ~GtkToolkit() override {
        calls_.stop_and_join();
        windows_.clear();
        g_main_loop_unref(loop_);
    }

    Window& create_window(const WindowSettings& settings, ExposedObject exposed) override {
        if (!on_toolkit_thread()) throw std::runtime_error("windows are created on the toolkit's thread");
        ++alive_;
        windows_.push_back(std::make_unique<GtkWebWindow>(settings, std::move(exposed), calls_, [this] {
            if (--alive_ == 0) g_main_loop_quit(loop_);
        }));
        return *windows_.back();
    }

    void run() override {
        if (alive_ > 0) g_main_loop_run(loop_);
        {
            auto& t = toolkit_thread();
            std::lock_guard lock(t.mu);
            t.loop_ended = true;
            t.cv.notify_all();
        }
        // Calls still running finish (waits on the window are released above); the
        // ones not yet started are dropped.
        calls_.stop_and_join();
    }

private:
    GMainLoop* loop_;
    int alive_ = 0;
    // Page calls and window events; a dialog or a cancel may hold one worker for a while.
    WorkerPool calls_{4};
    std::vector<std::unique_ptr<GtkWebWindow>> windows_;
};

}  // namespace

std::unique_ptr<Toolkit> make_gtk_toolkit() {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the X display for the window");
    auto& t = toolkit_thread();
    {
        std::lock_guard lock(t.mu);
        t.loaded = true;
        t.loop_ended = false;
        t.id = std::this_thread::get_id();
    }
    return std::make_unique<GtkToolkit>();
}

bool run_on_toolkit_thread(const std::function<void()>& fn) {
    if (on_toolkit_thread()) {
        fn();
        return true;
    }
    return await_toolkit<bool>([&fn](std::function<void(bool)> finish) {
               fn();
               finish(true);
           })
        .has_value();
}

namespace gtk_test {

std::optional<NativeFacts> native_facts(Window& window) {
    auto st = static_cast<GtkWebWindow&>(window).state();
    std::optional<NativeFacts> facts;
    run_on_toolkit_thread([&] {
        if (!st->window) return;
        GtkWindow* w = GTK_WINDOW(st->window);
        NativeFacts f;
        f.title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
        f.decorated = gtk_window_get_decorated(w);
        f.resizable = gtk_window_get_resizable(w);
        if (GdkWindow* gw = gtk_widget_get_window(st->window)) gdk_window_get_origin(gw, &f.x, &f.y);
        gtk_window_get_size(w, &f.width, &f.height);
        GdkRGBA c;
        webkit_web_view_get_background_color(st->view, &c);
        char hex[8];
        g_snprintf(hex, sizeof hex, "#%02x%02x%02x", static_cast<int>(c.red * 255 + 0.5),
                   static_cast<int>(c.green * 255 + 0.5), static_cast<int>(c.blue * 255 + 0.5));
        f.web_background = hex;
        f.page_uri = webkit_web_view_get_uri(st->view) ? webkit_web_view_get_uri(st->view) : "";
        if (GdkPixbuf* icon = gtk_window_get_icon(w)) {
            f.icon_width = gdk_pixbuf_get_width(icon);
            f.icon_height = gdk_pixbuf_get_height(icon);
        }
        facts = f;
    });
    return facts;
}

FileDialogOverride::FileDialogOverride(FakeFileDialog fake) {
    std::lock_guard lock(g_fake_dialog_mu);
    g_fake_dialog = std::move(fake);
}
FileDialogOverride::~FileDialogOverride() {
    std::lock_guard lock(g_fake_dialog_mu);
    g_fake_dialog = nullptr;
}

void request_close(Window& window) {
    auto st = static_cast<GtkWebWindow&>(window).state();
    run_on_toolkit_thread([&] {
        if (st->window) gtk_window_close(GTK_WINDOW(st->window));
    });
}

void synthesise_drop(Window& window, int x, int y, const std::vector<std::string>& uris) {
    auto st = static_cast<GtkWebWindow&>(window).state();
    run_on_toolkit_thread([&] { handle_drop(st, x, y, uris); });
}

}  // namespace gtk_test
}  // namespace ovri
