// The page's view of the host object. Only the operations in the table below are
// reachable; everything else, the host's own operations included, is
// refused with an error that rejects the page's promise.
#include "shell/page_bridge.h"

#include <algorithm>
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

// The options of start_encode, output_status, size_estimate and remember_options: a missing, null or non-record argument counts as {}.
json options_argument(const json& args) {
    const json& opts = argument(args, 0);
    return opts.is_object() ? opts : json::object();
}

// A row's id or a place in the list: a whole number, else 0 (no row has it).
int number_argument(const json& args, std::size_t i) {
    const json& v = argument(args, i);
    return v.is_number_integer() ? int(std::clamp<long long>(v.get<long long>(), -1, 1'000'000'000)) : 0;
}

std::string text_argument(const json& args, std::size_t i) {
    const json& v = argument(args, i);
    return v.is_string() ? v.get<std::string>() : std::string();
}

const std::vector<std::pair<std::string, Handler>>& operation_table() {
    static const std::vector<std::pair<std::string, Handler>> table{
        {"browse", [](Api& api, const json&) { return api.browse(); }},
        {"start_encode", [](Api& api, const json& args) { return api.start_encode(options_argument(args)); }},
        {"cancel", [](Api& api, const json& args) { return api.cancel(options_argument(args)); }},
        {"minimize",
         [](Api& api, const json&) {
             api.minimize();
             return json();
         }},
        {"toggle_maximize", [](Api& api, const json&) { return api.toggle_maximize(); }},
        {"window_state", [](Api& api, const json&) { return api.window_state(); }},
        {"close",
         [](Api& api, const json&) {
             api.close();
             return json();
         }},
        {"open_url", [](Api& api, const json& args) { return api.open_url(text_argument(args, 0)); }},
        {"enter_app", [](Api& api, const json&) { return api.enter_app(); }},
        {"rife_status", [](Api& api, const json&) { return api.rife_status(); }},
        {"output_status", [](Api& api, const json& args) { return api.output_status(options_argument(args)); }},
        {"size_estimate", [](Api& api, const json& args) { return api.size_estimate(options_argument(args)); }},
        // The page names a row, never a path: the host's own outputs are the only targets.
        {"open_output", [](Api& api, const json& args) { return api.open_output(number_argument(args, 0)); }},
        {"show_output", [](Api& api, const json& args) { return api.show_output(number_argument(args, 0)); }},
        {"remove_row", [](Api& api, const json& args) { return api.remove_row(number_argument(args, 0)); }},
        {"move_row",
         [](Api& api, const json& args) { return api.move_row(number_argument(args, 0), number_argument(args, 1)); }},
        {"clear_finished", [](Api& api, const json&) { return api.clear_finished(); }},
        {"select_row", [](Api& api, const json& args) { return api.select_row(number_argument(args, 0)); }},
        {"queue_outputs", [](Api& api, const json& args) { return api.queue_outputs(options_argument(args)); }},
        {"saved_queue", [](Api& api, const json&) { return api.saved_queue(); }},
        {"restore_queue", [](Api& api, const json&) { return api.restore_queue(); }},
        {"forget_queue", [](Api& api, const json&) { return api.forget_queue(); }},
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
