// Shared test helpers: temp folders, generated media clips, ffprobe readings, and a
// page-call capture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tools.h"
#include "shell/api.h"

namespace ovri::test {

namespace fs = std::filesystem;

// Debian's tools as the build laid them out beside the binaries.
std::string real_ffmpeg();
std::string real_ffprobe();
// Both of the build's own tools.
ToolPaths real_tools();
// A stand-in tool built by the tests (tests/standins/<name>.cpp).
std::string standin(const std::string& name);
// A program's file name on this platform: name, with ".exe" on Windows.
std::string program_name(const std::string& name);

// This process's nice value; on Windows the one the stand-in notes for its priority
// class (0 for normal).
int own_niceness();
// Whether this Windows program runs under wine, whose processes do not inherit their
// parent's priority.
bool running_under_wine();
// The most memory this process has held so far, in KiB.
long peak_memory_kib();
// Whether the process with this id is still running (not yet ended).
bool process_running(long pid);

// A fresh folder removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Points TMPDIR at a fresh folder for the scope (the program's temp files land there).
class ScopedTmpdir {
public:
    ScopedTmpdir();
    ~ScopedTmpdir();
    const fs::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string old_;
    bool had_old_ = false;
};

struct ClipSpec {
    double seconds = 1.0;
    int width = 320;
    int height = 240;
    std::string rate = "30";   // frame rate, as ffmpeg takes it ("30", "30000/1001")
    bool audio = true;         // a sine tone, 44.1 kHz mono (the encode must make it 48 kHz stereo)
    bool video = true;
    std::string vcodec = "libx264";
};

// Generates a clip with real ffmpeg from lavfi sources. Throws on failure.
fs::path make_clip(const fs::path& path, const ClipSpec& clip = {});

// Sets an environment entry (UTF-8) for the scope; on Windows an empty value is no entry.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct ToolRun {
    bool ok = false;      // exited 0 in time
    std::string output;   // standard output and error
};

// Runs a command line (argv) with both outputs captured; a run past 3 minutes fails.
ToolRun run_tool(const std::vector<std::string>& argv);

// ffprobe -show_streams -show_format -of json of a file.
nlohmann::json probe_json(const fs::path& file);
// The first stream of a kind ("video", "audio") in a probe_json result; null when none.
nlohmann::json stream_of(const nlohmann::json& probe, const std::string& type);
// A rate text "num/den" as a number.
double rate_value(const std::string& rate);
// The byte offsets of the top-level MP4 boxes named type (e.g. "moov"); -1 when absent.
long long mp4_box_offset(const fs::path& file, const std::string& type);

// Collects page calls from any thread; tests wait for the ones they expect.
class PageCapture {
public:
    std::function<void(const std::string&)> sink();
    std::vector<std::string> calls() const;
    // Waits until pred holds for the calls so far, or the limit passes; returns pred's last answer.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Calls that begin with prefix (e.g. "ovriProgress(").
    std::vector<std::string> starting_with(const std::string& prefix) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> calls_;
};

// The host object, made on first use with the tools the test has chosen by then, its
// page calls going to page and, when given, its engine events to events as well. They
// must outlive it.
class LazyApi {
public:
    LazyApi(const ToolPaths& tools, PageCapture& page, EngineEvents* events = nullptr)
        : tools_(tools), page_(page), events_(events) {}
    Api* operator->() { return &get(); }
    Api& get();

private:
    const ToolPaths& tools_;
    PageCapture& page_;
    EngineEvents* events_;
    std::unique_ptr<Api> api_;
};

// Whether a page call is a job's final report: "ovriJobEnded(...".
bool is_final(const std::string& call);

// A whole file's bytes; "" when it cannot be read.
std::string read_text(const fs::path& file);

// Copies the stand-in tool `name` (tests/standins/<name>.cpp) into folder dir, as
// file_name when given, with a standin.conf holding conf (lines "key=value"); the
// copy's path. A folder holds one stand-in, as the conf is the folder's.
fs::path install_standin(const std::string& name, const fs::path& dir, const std::string& conf,
                         const std::string& file_name = "");

// The build's tools with an ffmpeg, installed in dir, whose conversions encode at their
// pictures' own pace (the encoder's first input read in real time): a conversion lasts
// about as long as its clip however fast the machine, for tests that act while it runs.
ToolPaths with_paced_encoder(const fs::path& dir);

// The bytes of standard Base64 text; throws std::invalid_argument on a character outside
// the alphabet or a length that is no multiple of 4.
std::string base64_decode(const std::string& text);

// The runs the ffmpeg stand-in recorded in file (its "record" step), oldest first, each
// as its arguments joined by spaces.
std::vector<std::string> recorded_runs(const fs::path& file);

}  // namespace ovri::test
