/*
 * Builds the WebKitGTK view that shows the one local page and carries traffic between page and
 * host. The page posts to three named handlers: calls reach the window's message event together
 * with a closure that answers them, while drag and resize messages start a window drag from the
 * last recorded press. Scripts go the other way through evaluate_in_view, and their outcome
 * returns as JSON or an error text. The navigation check compares with page_uri, which therefore
 * has to be set before the first load.
 */
#include "shell/web_view_gtk.h"

#include "shell/glib_string.h"
#include "shell/window_gtk.h"

namespace ovri {
namespace {

// The message handlers the page reaches the host through.
constexpr const char* CALL_HANDLER = "ovriApi";          // a call; the reply settles its promise
constexpr const char* WINDOW_DRAG_HANDLER = "ovriWindowDrag";  // a press that starts moving the window
constexpr const char* WINDOW_RESIZE_HANDLER = "ovriWindowResize";  // a press on an edge: resizing by it

std::string without_fragment(const std::string& uri) {
    return uri.substr(0, uri.find('#'));
}

// A script's value as JSON; null where JSON has no form for it.
nlohmann::json value_as_json(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value) || jsc_value_is_function(value))
        return nullptr;
    if (jsc_value_is_boolean(value)) return jsc_value_to_boolean(value) != FALSE;
    if (jsc_value_is_string(value)) return take_string(jsc_value_to_string(value));
    gchar* text = jsc_value_to_json(value, 0);
    // An object JSON cannot express, such as one that refers to itself, leaves an exception
    // pending in the context; it is cleared so that it does not linger there.
    if (!text) {
        jsc_context_clear_exception(jsc_value_get_context(value));
        return nullptr;
    }
    // With exceptions turned off, unreadable text gives a discarded value, returned as null; a
    // throw would have to cross the C frames beneath evaluate_in_view's callback.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The page's answer to one call, given back on this thread as a JSON value made in
// the call's own script context.
AnswerPage answer_for(WebKitScriptMessageReply* reply, JSCContext* context) {
    // The answer may come long after the signal handler has returned, so the closure holds its own
    // references. It drops them when it runs, so it must be called exactly once; a kind other than
    // Error or Reply sends nothing but still drops them.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    return [reply, context](const PageAnswer& answer) {
        if (answer.kind == PageAnswer::Kind::Error) {
            webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
        } else if (answer.kind == PageAnswer::Kind::Reply) {
            JSCValue* result = jsc_value_new_from_json(context, answer.text.c_str());
            if (!result) result = jsc_value_new_null(context);
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };
}

extern "C" {

// TRUE tells WebKit that the reply is taken care of, even if it comes later. A message that is not
// a string becomes empty text, and with no listener a default answer still runs to release the
// references.
static gboolean on_call_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto& st = state_of(data);
    std::string text = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : "";
    AnswerPage answer = answer_for(reply, jsc_value_get_context(value));
    if (st.events.message)
        st.events.message(text, std::move(answer));
    else
        answer(PageAnswer{});
    return TRUE;
}

// The page's message carries no GTK event, so the move uses the press that on_button_press
// recorded before the page saw it.
static void on_window_drag_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
    begin_window_move(state_of(data));
}

// A message without a reply comes as a WebKitJavascriptResult in this API.
static void on_window_resize_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value && jsc_value_is_string(value))
        begin_window_resize(state_of(data), take_string(jsc_value_to_string(value)));
}

static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& st = state_of(data);
    // WebKit reports several stages for each load, and the finished one also follows a load that
    // failed.
    if (event == WEBKIT_LOAD_FINISHED && st.events.loaded) st.events.loaded();
}

static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto& st = state_of(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || without_fragment(uri) != without_fragment(st.page_uri)) {
        webkit_policy_decision_ignore(decision);  // a drop or link must never replace the page
        return TRUE;
    }
    return FALSE;
}

}  // extern "C"
}  // namespace

// The resize snippet turns the edge into a string because the host ignores any other type.
PageChannel webkit_page_channel() {
    return {
        "const handlers = window.webkit.messageHandlers;",
        std::string("handlers.") + CALL_HANDLER + ".postMessage",
        std::string("handlers.") + WINDOW_DRAG_HANDLER + ".postMessage('')",
        std::string("(edge => handlers.") + WINDOW_RESIZE_HANDLER + ".postMessage(String(edge)))",
    };
}

GtkWidget* create_web_view(const std::string& prelude, const std::string& background, WindowSignalData* signal_data) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Registering before connecting loses no message, since nothing is loaded yet. The part after
    // "::" limits each signal to its own handler.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, CALL_HANDLER, nullptr);
    webkit_user_content_manager_register_script_message_handler(content, WINDOW_DRAG_HANDLER);
    webkit_user_content_manager_register_script_message_handler(content, WINDOW_RESIZE_HANDLER);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + CALL_HANDLER).c_str(),
                     G_CALLBACK(on_call_message), signal_data);
    g_signal_connect(content, (std::string("script-message-received::") + WINDOW_DRAG_HANDLER).c_str(),
                     G_CALLBACK(on_window_drag_message), signal_data);
    g_signal_connect(content, (std::string("script-message-received::") + WINDOW_RESIZE_HANDLER).c_str(),
                     G_CALLBACK(on_window_resize_message), signal_data);
    WebKitUserScript* script = webkit_user_script_new(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The view is returned with a floating reference, which the container it is added to takes
    // over.
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    // One local page with no animation-heavy content: software painting starts the
    // web process faster and without a GL context, and a document viewer's caches
    // are all a single page needs.
    WebKitSettings* web_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(web_settings, FALSE);
    // The cache model belongs to the web context, so it reaches every view sharing that context.
    webkit_web_context_set_cache_model(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GdkRGBA rgba;
    if (gdk_rgba_parse(&rgba, background.c_str())) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
    return view;
}

void connect_web_view(GtkWidget* view, WindowSignalData* signal_data) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), signal_data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), signal_data);
}

// GLib's callback carries a single pointer, so done moves to the heap and the callback's
// unique_ptr frees it, also when it is empty.
void evaluate_in_view(WebKitWebView* view, const std::string& script, ScriptDone done) {
    auto* heap = new ScriptDone(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
            std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(p));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (*done) (*done)({error ? nullptr : value_as_json(value), error ? error->message : ""});
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        heap);
}

}  // namespace ovri
