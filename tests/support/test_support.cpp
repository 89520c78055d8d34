/*
 * Gives tests their surroundings: scratch folders, temporary environment settings, generated
 * clips, substitute tools and readers for what the tools leave behind. The scoped types change
 * something in their constructor and undo it in their destructor, so they must be destroyed in
 * reverse order when they touch the same variable. Clips, probes and plain tool runs go through
 * run_own_tool, which bounds the wait and reports a time-out as nullopt; its callers turn that
 * into an exception or a failed ToolRun. Platform differences stay inside small helpers with one
 * signature on both sides.
 */
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/path_text.h"
#include "engine/platform/process.h"
#include "engine/platform/program_location.h"
#include "engine/platform/temp_paths.h"

namespace ovri::test {

std::string real_ffmpeg() { return std::string(OVRI_BUILD_DIR) + "/ffmpeg/bin/" + FFMPEG_NAME; }
std::string real_ffprobe() { return std::string(OVRI_BUILD_DIR) + "/ffmpeg/bin/" + FFPROBE_NAME; }
std::string standin(const std::string& name) {
    return std::string(OVRI_STANDIN_DIR) + "/" + program_name(name);
}

// With the suffix ".exe", "ffmpeg" becomes "ffmpeg.exe" and "ffmpeg.exe" stays as it is, so
// applying this twice does no harm.
std::string program_name(const std::string& name) {
    const std::string suffix = OVRI_PROGRAM_SUFFIX;
    return suffix.empty() || name.ends_with(suffix) ? name : name + suffix;
}

TempDir::TempDir() {
    path_ = make_scratch_dir("ovri_test_");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo any permission a test took away, so the folder can go.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // The error_code forms keep a failed clean-up from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

namespace {
// The variable the system temp folder follows: TMPDIR, or TMP on Windows.
#ifdef _WIN32
constexpr const char* TEMP_VARIABLE = "TMP";
void set_temp_variable(const fs::path& value) { _wputenv_s(L"TMP", value.c_str()); }
// On Windows, setting a variable to an empty string removes it.
void unset_temp_variable() { _wputenv_s(L"TMP", L""); }
#else
constexpr const char* TEMP_VARIABLE = "TMPDIR";
void set_temp_variable(const fs::path& value) { setenv(TEMP_VARIABLE, value.c_str(), 1); }
void unset_temp_variable() { unsetenv(TEMP_VARIABLE); }
#endif
}  // namespace

#ifdef _WIN32
long peak_memory_kib() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    // Windows counts in bytes; dividing gives the KiB that Linux reports directly in ru_maxrss.
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}
int own_niceness() { return 0; }
bool process_running(long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    // A process handle becomes signalled when the process ends, so a zero wait that times out
    // means it still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
#else
long peak_memory_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
int own_niceness() { return getpriority(PRIO_PROCESS, 0); }
// A child that has ended but is not yet reaped is no longer running.
bool process_running(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return false;
    // The program name stands in parentheses and may itself hold spaces or ")", so the search is
    // for the last one. In "42 (a) b) S 1" the state letter S is two characters after it; Z marks
    // a zombie.
    const auto close = fields.rfind(')');
    return close != std::string::npos && close + 2 < fields.size() && fields[close + 2] != 'Z';
}
bool running_under_wine() { return false; }
#endif

ScopedTmpdir::ScopedTmpdir() {
    if (const char* old = std::getenv(TEMP_VARIABLE)) {
        // Copied at once, because the pointer from getenv may not survive the change of the
        // variable below.
        old_ = old;
        had_old_ = true;
    }
    set_temp_variable(dir_.path());
}

ScopedTmpdir::~ScopedTmpdir() {
    // had_old_ tells a variable that was unset from one that was set but empty.
    if (had_old_)
        set_temp_variable(fs::path(old_));
    else
        unset_temp_variable();
}

namespace {
// Runs one of the tests' own tool runs to its end; nullopt when it did not end within
// limit. Under wine an .exe now and then hangs at its start, which Windows itself does
// not: there a run that does not end is tried once more.
std::optional<ChildProcess::Output> run_own_tool(const std::vector<std::string>& argv, std::chrono::seconds limit) {
#ifdef _WIN32
    constexpr int attempts = 2;
#else
    constexpr int attempts = 1;
#endif
    // Only a time-out is retried; a run that ends with an error code is returned at once. With two
    // attempts the whole wait can reach twice the limit.
    for (int attempt = 1;; ++attempt) {
        auto child = start_child({argv, StdoutMode::Capture, StderrMode::Capture});
        auto out = child->communicate(limit);
        if (out || attempt == attempts) return out;
    }
}
}  // namespace

// Builds one ffmpeg command in the order ffmpeg needs: the generated inputs first, then the codec
// options, which apply to the output named last. The sources carry the duration, so the run ends
// by itself. An existing file at path is overwritten.
fs::path make_clip(const fs::path& path, const ClipSpec& clip) {
    std::vector<std::string> argv{real_ffmpeg(), "-y", "-v", "error"};
    const std::string secs = std::to_string(clip.seconds);
    if (clip.video) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "testsrc2=size=" + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                                     ":rate=" + clip.rate + ":duration=" + secs});
    }
    if (clip.audio) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + secs});
    }
    if (clip.video) argv.insert(argv.end(), {"-c:v", clip.vcodec, "-pix_fmt", "yuv420p"});
    // The preset name is x264's own, so other encoders are not given it.
    if (clip.video && clip.vcodec == "libx264") argv.insert(argv.end(), {"-preset", "ultrafast"});
    if (clip.audio) argv.insert(argv.end(), {"-c:a", "aac"});
    argv.push_back(utf8_from_path(path));
    const auto out = run_own_tool(argv, std::chrono::minutes(2));
    if (!out || out->exit_code != 0) {
        throw std::runtime_error("cannot make clip " + utf8_from_path(path) + ": " + (out ? out->err : "timed out"));
    }
    return path;
}

nlohmann::json probe_json(const fs::path& file) {
    const auto out = run_own_tool(
        {real_ffprobe(), "-v", "error", "-show_streams", "-show_format", "-of", "json", utf8_from_path(file)},
        std::chrono::seconds(60));
    if (!out) throw std::runtime_error("ffprobe timed out");
    // Only standard output is parsed, which keeps error text out of the JSON. Output that is not
    // JSON makes parse throw, so the caller gets a document or an exception.
    return nlohmann::json::parse(out->out);
}

// Returns the first stream of that type, or JSON null when there is none or the probe has no
// stream list; callers can test is_null().
nlohmann::json stream_of(const nlohmann::json& probe, const std::string& type) {
    for (const auto& s : probe.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == type) return s;
    }
    return nullptr;
}

// Takes a plain number or a fraction: "25" gives 25, and "30000/1001" gives about 29.97. Text
// without a number makes stod throw.
double rate_value(const std::string& rate) {
    auto slash = rate.find('/');
    if (slash == std::string::npos) return std::stod(rate);
    return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

// Walks the top-level boxes only, hopping from header to header, and returns where the first box
// of that type starts, or -1. Boxes nested in others, such as those inside moov, are not visited.
long long mp4_box_offset(const fs::path& file, const std::string& type) {
    std::ifstream in(file, std::ios::binary);
    long long offset = 0;
    unsigned char head[16];
    while (in.read(reinterpret_cast<char*>(head), 8)) {
        // The size is big-endian and includes the header: bytes 0, 0, 1, 2 give 258, so the next
        // box starts 258 bytes on. The cast keeps a first byte of 128 or more from overflowing an
        // int.
        unsigned long long size = (unsigned long long)head[0] << 24 | head[1] << 16 | head[2] << 8 | head[3];
        std::string name(reinterpret_cast<char*>(head + 4), 4);
        if (name == type) return offset;
        // Size 1 means that the real size follows as 64 bits; size 0 means that the box runs to
        // the end of the file, so nothing can come after it.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
        } else if (size == 0) {
            break;
        }
        // A size below the header's own 8 bytes is invalid, and a size of 0 here would read the
        // same box forever.
        if (size < 8) break;
        offset += static_cast<long long>(size);
        in.seekg(offset);
    }
    return -1;
}

std::function<void(const std::string&)> PageCapture::sink() {
    // The returned function holds a pointer to this object, which must outlive whoever calls it.
    return [this](const std::string& script) {
        {
            std::lock_guard lock(mu_);
            calls_.push_back(script);
        }
        cv_.notify_all();
    };
}

std::vector<std::string> PageCapture::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

bool PageCapture::wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                           std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    // pred runs with the lock held and gets the list directly; calling calls() or starting_with()
    // from it would deadlock.
    return cv_.wait_for(lock, limit, [&] { return pred(calls_); });
}

std::vector<std::string> PageCapture::starting_with(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls()) {
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
}

std::string read_text(const fs::path& file) {
    // Binary mode keeps line ends as they are on Windows. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path install_standin(const std::string& name, const fs::path& dir, const std::string& conf,
                         const std::string& file_name) {
    fs::create_directories(dir);
    const fs::path tool = dir / program_name(file_name.empty() ? name : file_name);
    fs::copy_file(standin(name), tool, fs::copy_options::overwrite_existing);
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the tool's path is returned. A second install into the same folder replaces them.
    std::ofstream(dir / "standin.conf") << conf;
    return tool;
}

ToolPaths with_paced_encoder(const fs::path& dir) {
    // The real ffmpeg path goes into the settings as the program to run before the field is
    // replaced by the installed tool. The -re option makes ffmpeg read its input at playback
    // speed, so the encode lasts long enough to act on.
    ToolPaths tools = resolve_tool_paths();
    // Only the job's encoder, the one run that reports its progress: the probes, the
    // pictures and the size trial keep their speed.
    tools.ffmpeg =
        install_standin("ffmpeg", dir, "if_args=-progress pipe:1\nrun_first=-re\nend\nexec=" + tools.ffmpeg + "\n")
            .string();
    return tools;
}

// Collects 6 bits per character and emits a byte whenever 8 or more are waiting. For "TWE=": T and
// W (19, 22) give 12 bits, so 77 "M" goes out and 4 stay; E (4) makes 10, so 97 "a" goes out; "="
// stops the loop and the 2 spare bits are dropped.
std::string base64_decode(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) throw std::invalid_argument("Base64 text of " + std::to_string(text.size()) + " characters");
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const auto digit = digits.find(c);
        if (digit == std::string::npos) throw std::invalid_argument(std::string("not Base64: ") + c);
        bits = (bits << 6) | static_cast<unsigned>(digit);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// Gives one string per run, without its process id: the lines "812", "-i", "a.mp4", "--" become
// "-i a.mp4". A missing file gives no runs.
std::vector<std::string> recorded_runs(const fs::path& file) {
    std::vector<std::string> runs;
    std::ifstream in(file);
    // Each run: its process id, its arguments one per line, then "--".
    for (std::string pid; std::getline(in, pid);) {
        std::string joined;
        for (std::string arg; std::getline(in, arg) && arg != "--";) joined += (joined.empty() ? "" : " ") + arg;
        runs.push_back(joined);
    }
    return runs;
}

bool is_final(const std::string& call) { return call.starts_with("ovriJobEnded("); }

ToolPaths real_tools() { return {real_ffmpeg(), real_ffprobe()}; }

// Creates the Api at the first call and returns the same one later, so tools_ and events_ must be
// set before then. The page sink and observer are attached before a caller can use it.
Api& LazyApi::get() {
    if (!api_) {
        api_ = std::make_unique<Api>(tools_);
        api_->set_page_sink(page_.sink());
        if (events_) api_->set_event_observer(events_);
    }
    return *api_;
}

ToolRun run_tool(const std::vector<std::string>& argv) {
    const auto out = run_own_tool(argv, std::chrono::minutes(3));
    if (!out) return {false, "timed out"};
    // Standard output comes first and error output after it, whatever order they were written in.
    return {out->exit_code == 0, out->out + out->err};
}

namespace {
// Returns a copy, which stays valid after the variable changes; nullopt means unset, which differs
// from empty.
std::optional<std::string> variable(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::strlen(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value) return std::nullopt;
    return utf8_from_path(fs::path(value));
#else
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
#endif
}

void set_variable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::strlen(name));
    _wputenv_s(wide_name.c_str(), value ? path_from_utf8(*value).c_str() : L"");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}
}  // namespace

// old_ is read in the initialiser list, before the body overwrites the variable.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name), old_(variable(name)) {
    set_variable(name, value);
}

ScopedEnv::~ScopedEnv() { set_variable(name_, old_); }

}  // namespace ovri::test
