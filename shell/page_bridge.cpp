// The page's view of the host object. Only the operations in the table below are
// reachable; everything else, the host's own underscore operations included, is
// refused with an error that rejects the page's promise.
#include "shell/page_bridge.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ovri {
namespace {

using nlohmann::json;
using Handler = json (*)(Api&, const json& args);

// The page's i-th call argument; null when it passed fewer.
const json& argument(const json& args, std::size_t i) {
    static const json missing;
    return args.is_array() && i < args.size() ? args[i] : missing;
}

// start_encode's, output_status's and remember_options's options: a missing, null or non-record argument counts as {}.
json options_argument(const json& args) {
    const json& opts = argument(args, 0);
    return opts.is_object() ? opts : json::object();
}

std::string text_argument(const json& args, std::size_t i) {
    const json& v = argument(args, i);
    return v.is_string() ? v.get<std::string>() : std::string();
}

const std::vector<std::pair<std::string, Handler>>& operation_table() {
    static const std::vector<std::pair<std::string, Handler>> table{
        {"browse", [](Api& api, const json&) { return api.browse(); }},
        {"start_encode", [](Api& api, const json& args) { return api.start_encode(options_argument(args)); }},
        {"cancel", [](Api& api, const json&) { return api.cancel(); }},
        {"minimize",
         [](Api& api, const json&) {
             api.minimize();
             return json();
         }},
        {"close",
         [](Api& api, const json&) {
             api.close();
             return json();
         }},
        {"open_url", [](Api& api, const json& args) { return api.open_url(text_argument(args, 0)); }},
        {"enter_app", [](Api& api, const json&) { return api.enter_app(); }},
        {"rife_status", [](Api& api, const json&) { return api.rife_status(); }},
        {"output_status", [](Api& api, const json& args) { return api.output_status(options_argument(args)); }},
        // Whatever the page passes is ignored: the host's own output is the only target.
        {"open_output", [](Api& api, const json&) { return api.open_output(); }},
        {"show_output", [](Api& api, const json&) { return api.show_output(); }},
        {"hardware_encoders", [](Api& api, const json&) { return api.hardware_encoders(); }},
        {"settings", [](Api& api, const json&) { return api.settings(); }},
        {"remember_options", [](Api& api, const json& args) { return api.remember_options(options_argument(args)); }},
        {"choose_output_folder", [](Api& api, const json&) { return api.choose_output_folder(); }},
    };
    return table;
}

}  // namespace

ExposedObject expose_api(Api& api) {
    ExposedObject exposed;
    for (const auto& [name, handler] : operation_table()) exposed.operations.push_back(name);
    // Failures that an operation passes on (only browse does) are thrown on to the
    // toolkit, which rejects the page's promise with their message.
    exposed.call = [&api](const std::string& op, const json& args) -> json {
        for (const auto& [name, handler] : operation_table()) {
            if (name == op) return handler(api, args);
        }
        throw std::invalid_argument("Api has no operation \"" + op + "\" that the page may call");
    };
    return exposed;
}

}  // namespace ovri
