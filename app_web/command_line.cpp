#include "app_web/command_line.h"

#include <gio/gio.h>

namespace ovri {
namespace {

// The local path an argument names, as GIO reads a command-line argument (a path
// relative to the current folder, an absolute path or a URI); "" for a non-local URI.
std::string local_path_of(const std::string& arg) {
    GFile* file = g_file_new_for_commandline_arg(arg.c_str());
    char* path = g_file_get_path(file);
    std::string out = path ? path : "";
    g_free(path);
    g_object_unref(file);
    return out;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
    CommandLine line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && arg == "--version") {
            return {CommandLine::Action::PrintVersion, {}, {}};
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            return {CommandLine::Action::PrintHelp, {}, {}};
        } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
            return {CommandLine::Action::Refuse, {},
                    "unknown option '" + arg + "'\nTry '" OVRI_APP_NAME " --help' for more information.\n"};
        } else if (!arg.empty()) {
            std::string path = local_path_of(arg);
            if (path.empty())
                line.message += "not a local file, skipped: " + arg + "\n";
            else
                line.files.push_back(std::move(path));
        }
    }
    return line;
}

std::string version_text() { return OVRI_APP_NAME " " OVRI_VERSION "\n"; }

std::string help_text() {
    return "Usage: " OVRI_APP_NAME " [FILE]\n"
           "Converts a video to a smooth 60 or 120 fps MP4.\n"
           "\n"
           "FILE becomes the chosen video; when the program already runs, its window\n"
           "takes the file and comes to the front instead of a second window opening.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}

}  // namespace ovri
