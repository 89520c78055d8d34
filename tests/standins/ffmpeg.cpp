// Stand-in for ffmpeg and ffprobe, for runs whose course a test chooses: what it prints,
// how long it takes, what it leaves on disk, how it ends, or handing over to the real
// tool with a few things changed.
//
// It runs the steps in a file "standin.conf" beside this program (tests copy the program
// into a folder of their own), one "key=value" per line, in order:
//   record=PATH        append the process id, then the arguments one per line, then "--"
//   ignore_term=1      ignore SIGTERM from here on, as ffmpeg does while blocked reading
//                      a stalled source (nothing on Windows: a process cannot refuse
//                      TerminateProcess)
//   out=TEXT           write TEXT and a line end to standard output ("\n" in TEXT starts
//                      a new line)
//   err=TEXT           the same on standard error
//   progress=N         N progress blocks ("out_time_ms=..." then "progress=continue"),
//                      one second of output time each
//   sleep_ms=N         pause N ms
//   hang=1             wait until killed
//   output=TEXT        write TEXT as the file the last argument names (standard output for pipe:N)
//   output_beside=NAME write a small file NAME in the folder of the last argument
//   niceness=PATH      append this process's niceness and a line end to PATH; Windows
//                      has none, so there it is the number matching the priority class:
//                      19 idle, 10 below normal, 0 normal, -5 above normal, -10 high,
//                      -20 realtime
//   fill_disk=KB:PATH  write PATH until its disk is full, then free KB kilobytes of it
//   run_first=ARG      an argument for `exec` to put before this program's own
//   exec=PATH          run PATH in this program's place, with the run_first arguments and
//                      then this program's own (Windows has no exec: there PATH runs as a
//                      child sharing standard input, output and error, killed along with
//                      this program, which ends with its exit code)
//   run=PATH           start PATH, with no arguments, as a child and wait for it to end
//   exit=N             end now with code N
//   if_args=TEXT       the steps up to the next "end" run only when the arguments,
//                      joined by spaces, contain TEXT
//   if_exists=PATH     the steps up to the next "end" run only when PATH exists
//   end
// When the steps run out it exits with code 0.
//
// Arguments, the conf file and the paths in it are UTF-8 on every system; on Windows the
// arguments are read as UTF-16 and converted, and files open by wide paths.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The path named by UTF-8 text (a plain std::string would be read in the ANSI code page
// on Windows).
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// ---- What differs between systems ----
#ifdef _WIN32

std::string utf8_of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The command line as UTF-8, program name first (main's argv is in the ANSI code page).
std::vector<std::string> command_line(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return args;
}

fs::path own_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

unsigned long process_id() { return GetCurrentProcessId(); }

void ignore_term() {}

[[noreturn]] void wait_forever() {
    for (;;) Sleep(INFINITE);
}

// The niceness a Unix process of the same standing would have.
int niceness() {
    switch (GetPriorityClass(GetCurrentProcess())) {
        case IDLE_PRIORITY_CLASS: return 19;
        case BELOW_NORMAL_PRIORITY_CLASS: return 10;
        case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
        case HIGH_PRIORITY_CLASS: return -10;
        case REALTIME_PRIORITY_CLASS: return -20;
        default: return 0;
    }
}

std::FILE* open_for_writing(const fs::path& file) { return _wfopen(file.c_str(), L"wb"); }

// One argument quoted so that the C runtime's parser gives it back unchanged.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Starts args[0] with args, sharing our standard streams, its first thread held until
// resumed.
std::optional<PROCESS_INFORMATION> start_held(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& a : args) line += (line.empty() ? L"" : L" ") + quoted(path_of(a).wstring());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    const std::wstring program = path_of(args[0]).wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &start,
                        &child)) {
        return std::nullopt;
    }
    return child;
}

int finish(const PROCESS_INFORMATION& child) {
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

// Runs args[0] with args, sharing our standard streams, and waits; its exit code.
std::optional<int> run_and_wait(const std::vector<std::string>& args) {
    const auto child = start_held(args);
    if (!child) return std::nullopt;
    return finish(*child);
}

// The tool runs in a job that ends with this process, so that killing this process
// ends the tool too, as it would after an exec.
[[noreturn]] void replace_self(const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const auto child = start_held(args);
    if (!child) {
        std::fprintf(stderr, "stand-in: cannot run %s\n", args[0].c_str());
        std::exit(127);
    }
    if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, child->hProcess);
    }
    std::exit(finish(*child));
}

#else

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

fs::path own_path() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

void ignore_term() { signal(SIGTERM, SIG_IGN); }

[[noreturn]] void wait_forever() {
    for (;;) pause();
}

int niceness() { return getpriority(PRIO_PROCESS, 0); }

std::FILE* open_for_writing(const fs::path& file) { return std::fopen(file.c_str(), "wb"); }

std::vector<char*> pointers_to(std::vector<std::string>& args) {
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs args[0] with args and waits; its exit code, or nothing when it did not exit.
std::optional<int> run_and_wait(std::vector<std::string> args) {
    const auto pointers = pointers_to(args);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

[[noreturn]] void replace_self(std::vector<std::string> args) {
    const auto pointers = pointers_to(args);
    execv(pointers[0], pointers.data());
    std::fprintf(stderr, "stand-in: cannot run %s\n", args[0].c_str());
    std::exit(127);
}

#endif
// ----

using Step = std::pair<std::string, std::string>;

std::vector<Step> read_steps() {
    std::vector<Step> steps;
    std::ifstream in(own_path().parent_path() / "standin.conf");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            steps.emplace_back(line, "");
        } else {
            steps.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return steps;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool escape = text.compare(i, 2, "\\n") == 0;
        out += escape ? '\n' : text[i];
        i += escape;
    }
    return out;
}

void say(std::FILE* stream, const std::string& text) {
    std::fputs((unescaped(text) + "\n").c_str(), stream);
    std::fflush(stream);
}

// Writes zeros to file until the disk is full, then gives back keep_kb of them.
void fill_disk(const std::string& keep_and_file) {
    const auto colon = keep_and_file.find(':');
    const long keep_kb = std::stol(keep_and_file.substr(0, colon));
    const fs::path file = path_of(keep_and_file.substr(colon + 1));
    if (std::FILE* f = open_for_writing(file)) {
        static const std::vector<char> zeros(64 * 1024, 0);
        while (std::fwrite(zeros.data(), 1, zeros.size(), f) == zeros.size()) {
        }
        std::fclose(f);
    }
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto keep = static_cast<std::uintmax_t>(keep_kb) * 1024;
    if (!ec) fs::resize_file(file, size > keep ? size - keep : 0, ec);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = command_line(argc, argv);
    std::string joined;
    for (std::size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? " " : "") + args[i];
    const std::string last = args.size() > 1 ? args.back() : "";
    std::vector<std::string> run_first;
    bool skipping = false;

    for (const auto& [key, value] : read_steps()) {
        if (key == "end") {
            skipping = false;
        } else if (key == "if_args") {
            skipping = joined.find(value) == std::string::npos;
        } else if (key == "if_exists") {
            skipping = !fs::exists(path_of(value));
        } else if (skipping) {
            continue;
        } else if (key == "record") {
            std::ofstream rec(path_of(value), std::ios::app | std::ios::binary);
            rec << process_id() << "\n";
            for (std::size_t i = 1; i < args.size(); ++i) rec << args[i] << "\n";
            rec << "--\n";
        } else if (key == "ignore_term") {
            ignore_term();
        } else if (key == "out") {
            say(stdout, value);
        } else if (key == "err") {
            say(stderr, value);
        } else if (key == "progress") {
            for (long i = 0; i < std::stol(value); ++i) {
                std::printf("out_time_ms=%ld\nprogress=continue\n", (i + 1) * 1000000L);
            }
            std::fflush(stdout);
        } else if (key == "sleep_ms") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        } else if (key == "hang") {
            wait_forever();
        } else if (key == "output") {
            // "pipe:1" is standard output, as for ffmpeg; no file of that name.
            if (last.rfind("pipe:", 0) == 0) {
                std::fwrite(value.data(), 1, value.size(), stdout);
                std::fflush(stdout);
            } else {
                std::ofstream(path_of(last), std::ios::binary) << value;
            }
        } else if (key == "output_beside") {
            std::ofstream(path_of(last).parent_path() / path_of(value), std::ios::binary) << "frame";
        } else if (key == "niceness") {
            std::ofstream(path_of(value), std::ios::app | std::ios::binary) << niceness() << "\n";
        } else if (key == "fill_disk") {
            fill_disk(value);
        } else if (key == "run_first") {
            run_first.push_back(value);
        } else if (key == "exec") {
            std::vector<std::string> with{value};
            with.insert(with.end(), run_first.begin(), run_first.end());
            with.insert(with.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
            replace_self(with);
        } else if (key == "run") {
            run_and_wait({value});
        } else if (key == "exit") {
            return std::stoi(value);
        } else if (!key.empty()) {
            std::fprintf(stderr, "stand-in: unknown step %s\n", key.c_str());
            return 125;
        }
    }
    return 0;
}
