/*
 * Takes one message through parsing, the check of its op, the call and the writing of the reply. A
 * throw in any of these steps ends as an Error answer.
 */
#include "shell/page_protocol.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace ovri {

using nlohmann::json;

PageAnswer answer_page_message(const ExposedObject& exposed, const std::string& message) {
    try {
        const json parsed = json::parse(message);
        const std::string op = parsed.at("op").get<std::string>();
        // The allow-list comes first: nothing outside it reaches the host object.
        if (std::find(exposed.operations.begin(), exposed.operations.end(), op) == exposed.operations.end())
            throw std::runtime_error("no operation named " + op);
        // Only an absent args becomes an empty array; a value of another type is passed to the
        // call as it stands.
        const json args = parsed.value("args", json::array());
        return {PageAnswer::Kind::Reply, exposed.call(op, args).dump(-1, ' ', false, json::error_handler_t::replace)};
    } catch (const std::exception& e) {
        return {PageAnswer::Kind::Error, e.what()};
    } catch (...) {
        // Catches what is thrown without deriving from std::exception, which has no text to pass
        // on.
        return {PageAnswer::Kind::Error, "unknown failure"};
    }
}

}  // namespace ovri
