// The file a job has written and what the page hears about outputs: where the last
// one went and how big it is, and whether Start would replace a file already there.
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/api.h"
#include "engine/conversion_options.h"
#include "engine/output_check.h"
#include "engine/output_file.h"

namespace ovri {

namespace fs = std::filesystem;

void Api::_output_saved(const std::string& out) {
    {
        std::lock_guard lock(_mu);
        _saved = out;
    }
    std::error_code ec;
    const auto bytes = fs::file_size(out, ec);
    const nlohmann::json info = {
        {"name", file_name_of(out)}, {"folder", shown_folder(out)}, {"bytes", ec ? 0 : bytes}};
    // Every non-ASCII character escaped: no outside text can end the script early.
    _js("ovriOutput(" + info.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ")");
}

std::string Api::_saved_output() const {
    std::lock_guard lock(_mu);
    return _saved;
}

nlohmann::json Api::output_status(const nlohmann::json& opts) {
    const std::string src = _current_source();
    if (src.empty()) return {{"name", ""}, {"exists", false}};
    const std::string out = output_path_for(src, read_options(opts.is_object() ? opts : nlohmann::json::object()).fps);
    std::error_code ec;
    return {{"name", file_name_of(out)}, {"exists", fs::exists(out, ec)}};
}

}  // namespace ovri
