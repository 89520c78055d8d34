// Converting files without a window (--convert): the window's engine, checks and
// events, one file after another, with a result line per file on standard output and
// the progress on standard error. Takes no display, no session bus and no
// single-instance name, so several runs may go at once and beside the window.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app_web/command_line.h"
#include "app_web/console_events.h"
#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/tools.h"

namespace ovri {

// One file's conversion as the window makes it: the same source reading and checks
// before the job, the same job.
class ConsoleConversion {
public:
    ConsoleConversion(ToolPaths tools, ConsoleEvents& events, ConvertSettings settings);

    struct Result {
        bool converted = false;
        // The output's path when converted; else "<file>: <reason>". One line.
        std::string line;
    };
    // Converts path (an absolute local path); label begins its progress lines.
    Result convert(const std::string& path, const std::string& label);

    // From any thread: the file being read or converted stops (its child ends and no
    // partial output stays) and later files are skipped.
    void stop();

private:
    Result failed(const std::string& path, const std::string& reason) const;
    bool stopped() const;

    const ToolPaths tools_;
    ConsoleEvents& events_;
    const ConvertSettings settings_;
    CurrentSource source_;
    HardwareEncoderCheck hardware_;
    ConversionJob job_;  // after what it refers to, so it is stopped and joined first
    // The outputs this run wrote, with their sources: "a.mp4" and "a.mov" both make
    // a_ovri_60fps.mp4, and --overwrite must not let the second replace the first.
    std::map<std::string, std::string> written_;

    mutable std::mutex mu_;  // makes "not stopped, so the job starts" one step
    bool stopped_ = false;
};

// Converts files in turn (--convert); the exit status: 0 when every file converted, 1
// when any did not (a stop by Ctrl+C, SIGTERM or SIGHUP included).
int run_conversions(const std::vector<std::string>& files, const ConvertSettings& settings);

}  // namespace ovri
