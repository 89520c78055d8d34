#include "app_web/console_run.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app_web/exit_signals.h"
#include "app_web/terminal.h"
#include "engine/leftovers.h"
#include "engine/output_file.h"
#include "engine/source_check.h"
#include "util/background_thread.h"
#include "util/path_text.h"

namespace ovri {
namespace {

constexpr const char* STOPPED = "Conversion stopped";
constexpr const char* SKIPPED = "Not converted: the run was stopped";

// A result stays on its one line whatever the engine's note holds.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

void print_result(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

ConsoleConversion::ConsoleConversion(ToolPaths tools, ConsoleEvents& events, ConvertSettings settings)
    : tools_(std::move(tools)),
      events_(events),
      settings_(std::move(settings)),
      source_(tools_.ffprobe),
      job_(tools_, events_, source_, hardware_) {}

ConsoleConversion::Result ConsoleConversion::failed(const std::string& path, const std::string& reason) const {
    return {false, path + ": " + one_line(reason)};
}

bool ConsoleConversion::stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
}

void ConsoleConversion::stop() {
    {
        std::lock_guard lock(mu_);
        stopped_ = true;
    }
    source_.stop_reading();
    job_.cancel();  // returns once the job's child has ended
}

ConsoleConversion::Result ConsoleConversion::convert(const std::string& path, const std::string& label) {
    if (stopped()) return failed(path, SKIPPED);
    if (const std::string missing = missing_tools_note(tools_); !missing.empty()) return failed(path, missing);
    if (const std::string problem = path_problem(path); !problem.empty()) return failed(path, problem);
    events_.begin_file(label);

    // The same reading and checks as a file chosen in the window.
    source_.set(path);
    MediaInfo info;
    try {
        info = source_.read(path);
    } catch (const JobCancelled&) {
        return failed(path, STOPPED);
    }
    source_.keep(path, info);
    if (const std::string problem = source_problem(info, path); !problem.empty()) return failed(path, problem);

    // Where the window asks "Replace?", a script keeps the file unless told otherwise.
    const std::string out = output_path_for(path, settings_.options.fps, settings_.options.output_folder);
    if (auto earlier = written_.find(out); earlier != written_.end())
        return failed(path, out + " was made from " + earlier->second + " in this run");
    std::error_code ec;
    if (!settings_.overwrite && std::filesystem::exists(path_from_utf8(out), ec))
        return failed(path, out + " exists already (--overwrite replaces it)");

    events_.expect_job();
    {
        std::lock_guard lock(mu_);
        if (stopped_) return failed(path, STOPPED);
        if (!job_.start(path, settings_.options)) return failed(path, "The conversion could not start");
    }
    const ConsoleEvents::Ending ending = events_.wait_for_job_end();
    if (ending.end == JobEnd::done) {
        const std::string saved = job_.saved_output();
        written_[saved] = path;
        return {true, saved};
    }
    // Ctrl+C reaches ffmpeg too, which may end before the cancel does: a failure then
    // is the stop's.
    if (ending.end == JobEnd::cancelled || stopped()) return failed(path, STOPPED);
    return failed(path, ending.note.empty() ? "The conversion failed" : ending.note);
}

int run_conversions(const std::vector<std::string>& files, const ConvertSettings& settings) {
    // What copies killed mid-job left; the lists of copies still running (other
    // conversions, the window) are theirs.
    remove_earlier_leftovers();
    ConsoleEvents events(stderr, is_terminal(stderr), terminal_columns(stderr));
    std::atomic<bool> all_converted = false;
    std::atomic<bool> finished = false;
    {
        ConsoleConversion conversion(resolve_tool_paths(), events, settings);
        // The signals are GLib's events of the default main context, which this thread
        // runs until the files are done.
        ExitSignalWatch exit_signals([&conversion] { conversion.stop(); });
        std::thread worker([&] {
            run_guarded([&] {
                bool all = true;
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(files.size()) +
                                              "] " + file_name_of(files[i]);
                    const auto result = conversion.convert(files[i], label);
                    events.end_file();
                    print_result(result.line);
                    all = all && result.converted;
                }
                all_converted = all;
            });
            finished = true;
            g_main_context_wakeup(nullptr);
        });
        while (!finished) g_main_context_iteration(nullptr, TRUE);
        worker.join();
    }
    remove_leftovers();
    std::fflush(nullptr);
    return all_converted ? 0 : 1;
}

}  // namespace ovri
