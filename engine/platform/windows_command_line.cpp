#include "engine/platform/windows_command_line.h"

namespace ovri {
namespace {

bool needs_quotes(const std::string& arg) {
    return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

}  // namespace

std::string windows_quoted_argument(const std::string& arg) {
    if (!needs_quotes(arg)) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote, where each one needs a partner.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote must not be escaped by trailing backslashes.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            // The program name ends at the next blank, or at the closing quote; a file
            // name cannot hold a quote, so nothing in it is escaped.
            const bool quote = argv[0].empty() || argv[0].find_first_of(" \t") != std::string::npos;
            line += quote ? "\"" + argv[0] + "\"" : argv[0];
        } else {
            line += ' ';
            line += windows_quoted_argument(argv[i]);
        }
    }
    return line;
}

}  // namespace ovri
