// A bare JavaScript engine for the page's scripts, with no page and no display: a test
// sets up the little of the page a script touches, runs the script, and reads values
// back as JSON. Header-only.
#pragma once

#include <jsc/jsc.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ovri::test {

class ScriptSandbox {
public:
    ScriptSandbox() : context_(jsc_context_new()) { run("globalThis.window = globalThis; 0"); }
    ~ScriptSandbox() { g_object_unref(context_); }
    ScriptSandbox(const ScriptSandbox&) = delete;
    ScriptSandbox& operator=(const ScriptSandbox&) = delete;

    // Runs script; throws std::runtime_error with the exception's message when it throws.
    void run(const std::string& script) { g_object_unref(evaluate(script)); }

    // The value of expression as JSON (undefined reads as null). Promise callbacks that
    // earlier scripts queued have run by then.
    nlohmann::json value(const std::string& expression) {
        JSCValue* text = evaluate("JSON.stringify({v: (" + expression + ")})");
        gchar* s = jsc_value_to_string(text);
        nlohmann::json out = nlohmann::json::parse(s).value("v", nlohmann::json());
        g_free(s);
        g_object_unref(text);
        return out;
    }

private:
    JSCValue* evaluate(const std::string& script) {
        JSCValue* result = jsc_context_evaluate(context_, script.c_str(), -1);
        if (JSCException* e = jsc_context_get_exception(context_)) {
            std::string message = jsc_exception_get_message(e);
            jsc_context_clear_exception(context_);
            g_object_unref(result);
            throw std::runtime_error(message);
        }
        return result;
    }

    JSCContext* context_;
};

}  // namespace ovri::test
