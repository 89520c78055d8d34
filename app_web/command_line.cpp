/*
 * Turns the program's arguments into one CommandLine value and holds the texts for --version and
 * --help. read_command_line walks argv once, sorting each argument into a switch, an option with a
 * value, or a file. Option values go through read_options, the reader of the window's JSON
 * options, and are accepted only if they come back unchanged, so the permitted values are not
 * listed a second time as conditions here. Whatever depends on --convert being present is judged
 * after the walk, because --convert may stand anywhere among the arguments. A refusal is an
 * ordinary return value carrying its message; nothing is printed here.
 */
#include "app_web/command_line.h"

#include <gio/gio.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/path_text.h"
#include "util/text_utils.h"

namespace ovri {
namespace {

// OVRI_APP_NAME has to be a string literal macro: it is joined to its neighbours at compile time,
// here and in the version and help texts.
constexpr const char* TRY_HELP = "Try '" OVRI_APP_NAME " --help' for more information.\n";

// The local path an argument names, as GIO reads a command-line argument (a path
// relative to the current folder, an absolute path or a URI); "" for a non-local URI.
std::string local_path_of(const std::string& arg) {
    // GIO hands over both the file object and the path string, so both are released here. The path
    // is null when the argument has no local path, and it must be tested before a std::string is
    // built from it.
    GFile* file = g_file_new_for_commandline_arg(arg.c_str());
    char* path = g_file_get_path(file);
    std::string out = path ? path : "";
    g_free(path);
    g_object_unref(file);
    return out;
}

// Builds a fresh result instead of altering the one being filled, so files and settings gathered
// before the bad argument do not travel with the refusal. The message ends in a newline already,
// supplied by TRY_HELP.
CommandLine refuse(const std::string& why) { return {CommandLine::Action::Refuse, {}, why + "\n" + TRY_HELP, {}}; }

// The window's own reading of one option, for a value given as text.
ConversionOptions read_one(const char* key, const std::string& value) {
    // The object holds this single key, so only the field belonging to key says anything about
    // value; callers look at that one alone.
    nlohmann::json opts = nlohmann::json::object();
    opts[key] = value;
    return read_options(opts);
}

// Takes value into settings when the window's reading keeps it as given (the same
// values the page offers, so a script cannot ask for a file the window would not
// make); otherwise why not.
std::optional<std::string> take_value(const std::string& option, const std::string& value, ConvertSettings& settings) {
    // Each branch writes to settings only after its check has passed, so a refused value leaves
    // them as they were. The last branch serves --bitrate without testing the name: an option
    // added to is_value_option needs its own branch here, or its value would be read as a bit
    // rate.
    ConversionOptions& o = settings.options;
    if (option == "--fps") {
        if (read_one("fps", value).fps != value) return "--fps takes 60 or 120, not '" + value + "'";
        o.fps = value;
    } else if (option == "--codec") {
        if (read_one("codec", value).codec != value) return "--codec takes h264 or h265, not '" + value + "'";
        o.codec = value;
    } else if (option == "--size") {
        // Text that is no number goes in as -1 and is refused by the !number test. A kept value of
        // 0 is refused separately, since "--size 0" could otherwise compare equal and pass.
        const auto number = parse_decimal(value);
        const int kept = read_options({{"size", number.value_or(-1)}}).max_lines;
        if (!number || kept == 0 || kept != *number) return "--size takes 2160, 1440, 1080 or 720, not '" + value + "'";
        o.max_lines = kept;
    } else if (option == "--quality") {
        // kept is an integer, so a fraction such as 7.5 can never equal it and is refused,
        // whichever way the reading rounds. --quality and --bitrate both replace the whole rate,
        // so the later one on the command line wins.
        const auto number = parse_decimal(value);
        nlohmann::json opts = {{"quality", number.value_or(-1)}};
        const int kept = read_options(opts).rate.quality;
        if (!number || kept != *number) return "--quality takes a whole number from 0 to 10, not '" + value + "'";
        o.rate = RateControl::constant(kept);
    } else if (option == "--output-folder") {
        // Relative to the current folder, like FILE; it must be there already.
        const std::string folder = value.empty() ? std::string() : local_path_of(value);
        // With an error code these calls report failure by returning false instead of throwing, so
        // a folder that cannot be examined is refused like one that is absent.
        std::error_code ec;
        if (folder.empty() || !std::filesystem::exists(path_from_utf8(folder), ec))
            return "--output-folder: there is no folder '" + value + "'";
        if (!std::filesystem::is_directory(path_from_utf8(folder), ec))
            return "--output-folder: '" + value + "' is not a folder";
        o.output_folder = folder;
    } else {
        const auto number = parse_decimal(value);
        const double kept = read_one("bitrate", value).rate.bitrate;
        if (!number || kept != *number) return "--bitrate takes Mbit/s from 2 to 40, not '" + value + "'";
        o.rate = RateControl::average(kept);
    }
    return std::nullopt;
}

// Decides whether an option may take the argument after it as its value, so each name here must
// also be handled by take_value.
bool is_value_option(const std::string& name) {
    return name == "--fps" || name == "--codec" || name == "--size" || name == "--quality" || name == "--bitrate" ||
           name == "--output-folder";
}

// A switch of --convert's: true when arg is one (and it is applied to settings).
bool take_switch(const std::string& arg, ConvertSettings& settings) {
    // The whole argument is compared, so a switch given a value, such as "--no-ai=1", matches
    // nothing and ends as an unknown option.
    if (arg == "--no-ai") settings.options.rife = false;
    else if (arg == "--no-smooth") settings.options.smooth = false;
    else if (arg == "--hardware") settings.options.gpu = true;
    else if (arg == "--overwrite") settings.overwrite = true;
    else return false;
    return true;
}

}  // namespace

ConvertSettings default_convert_settings() {
    ConvertSettings s;
    s.options.gpu = false;
    return s;
}

// The first argument that settles the outcome returns at once, so order matters: "--help --bogus"
// prints the help, while "--bogus --help" is refused. Action keeps its default, Run, unless the
// end is reached with --convert.
CommandLine read_command_line(int argc, const char* const* argv) {
    CommandLine line;
    line.convert = default_convert_settings();
    bool convert = false;
    std::string convert_only;  // the first option given that only --convert takes
    // Collected rather than refused on the spot, because a --convert that turns the skip into a
    // refusal may still follow.
    std::vector<std::string> not_local;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // A lone "-" is too short to count as an option and is taken as a file name. After "--"
        // everything is a file, even names that begin with a dash.
        const bool option = !options_end && arg.size() > 1 && arg[0] == '-';
        // Without "=", find gives npos and the name is the whole argument. For "--fps=60" the name
        // is "--fps", 5 characters of 8, and the value starts at index 6: "60". "--fps=" gives an
        // empty value and does not reach for the next argument.
        const std::string name = option ? arg.substr(0, arg.find('=')) : std::string();
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (option && arg == "--version") {
            return {CommandLine::Action::PrintVersion, {}, {}, {}};
        } else if (option && (arg == "--help" || arg == "-h")) {
            return {CommandLine::Action::PrintHelp, {}, {}, {}};
        } else if (option && arg == "--convert") {
            convert = true;
        } else if (option && is_value_option(name)) {
            std::string value;
            if (name.size() < arg.size()) {
                value = arg.substr(name.size() + 1);
            } else if (i + 1 < argc && argv[i + 1]) {
                // The next argument is consumed whatever it looks like: in "--fps --codec h264"
                // the value of --fps is "--codec", which is then refused.
                value = argv[++i];
            } else {
                return refuse("option '" + name + "' needs a value");
            }
            if (auto why = take_value(name, value, line.convert)) return refuse(*why);
            if (convert_only.empty()) convert_only = name;
        } else if (option && take_switch(arg, line.convert)) {
            if (convert_only.empty()) convert_only = arg;
        } else if (option) {
            return refuse("unknown option '" + arg + "'");
        } else if (!arg.empty()) {
            std::string path = local_path_of(arg);
            if (path.empty()) {
                line.message += "not a local file, skipped: " + arg + "\n";
                not_local.push_back(arg);
            } else {
                line.files.push_back(std::move(path));
            }
        }
    }
    // Without --convert, a conversion option is refused by the first such name given, and skipped
    // URIs remain as notes in message beside the files that can be opened.
    if (!convert) {
        if (!convert_only.empty()) return refuse("option '" + convert_only + "' goes with --convert");
        return line;
    }
    if (!not_local.empty()) return refuse("not a local file: " + not_local.front());
    if (line.files.empty()) return refuse("--convert needs at least one FILE");
    line.action = CommandLine::Action::Convert;
    return line;
}

std::string version_text() { return OVRI_APP_NAME " " OVRI_VERSION "\n"; }

// The ranges and defaults in this text are written by hand. A change to what read_options accepts,
// to the defaults, or to the messages in take_value has to be repeated here.
std::string help_text() {
    return "Usage: " OVRI_APP_NAME " [FILE]\n"
           "  or:  " OVRI_APP_NAME " --convert [OPTION]... FILE...\n"
           "Converts a video to a smooth 60 or 120 fps MP4.\n"
           "\n"
           "FILE becomes the chosen video; when the program already runs, its window\n"
           "takes the file and comes to the front instead of a second window opening.\n"
           "\n"
           "With --convert no window opens (no display is needed) and each FILE is\n"
           "converted in turn, as the window would, into NAME_ovri_FPSfps.mp4 beside it.\n"
           "Progress goes to standard error. Standard output gets one line per FILE, in\n"
           "the order given: the output's path when it was converted, else\n"
           "'FILE: reason'. An output that exists already is kept and that FILE fails,\n"
           "unless --overwrite is given (never one made from another FILE of the same\n"
           "run). Several runs may go at once (one per FILE, under GNU parallel, say).\n"
           "The window's remembered settings are neither read nor changed: the same\n"
           "command line gives the same file.\n"
           "  --fps 60|120        frame rate of the output (default 60)\n"
           "  --codec h264|h265   video codec (default h264)\n"
           "  --size LINES        bring the picture's shorter side down to 2160, 1440,\n"
           "                      1080 or 720 lines (never up; default: as the source)\n"
           "  --quality 0-10      a constant picture quality, from the smallest file (0)\n"
           "                      to the best picture (10); the file takes the size the\n"
           "                      picture needs (the default: 5)\n"
           "  --bitrate MBPS      an average video bit rate instead, 2 to 40 Mbit/s\n"
           "  --no-ai             at 120 fps, no AI tool even when it is installed\n"
           "  --no-smooth         at 60 fps, repeat frames instead of making new ones\n"
           "                      along the motion\n"
           "  --hardware          try the hardware encoder first (H.265 only)\n"
           "  --overwrite         replace an output that exists already\n"
           "  --output-folder DIR put the outputs into DIR (which must exist) instead of\n"
           "                      beside each FILE\n"
           "Exit status: 0 when every FILE was converted, 1 when any was not, 2 for a\n"
           "command line it refuses. Ctrl+C or SIGTERM stops the file being converted\n"
           "(nothing half-written is left), skips the rest, and gives 1.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}

}  // namespace ovri
