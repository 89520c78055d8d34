// Stand-in for the AI frame-interpolation tool, for tests on machines without a GPU.
//
// It keeps the contract the converter relies on:
//   rife-ncnn-vulkan -i IN -o OUT -m MODEL [-n COUNT] [-s STEP] [-x] [-z] [-u] [-g ID] [-j L:P:S] [-f FMT] [-v]
// - reads every regular file of IN, in name order;
// - writes COUNT frames (default: twice the input count) into OUT, named by eight-digit,
//   zero-padded, consecutive numbers from 00000001;
// - each output frame is a byte copy of the input frame nearest in time (output i sits at
//   input position i * inputs / COUNT), so nothing is decoded and the result still plays;
// - it cannot re-encode, so frames keep the input's format: without -f they carry the
//   input's extension (the real tool would write PNG); a -f asking for another format
//   ("png", "jpg", or a pattern such as "%08d.png") is refused with exit code 2;
// - MODEL must be a folder (a relative one is looked for in the working folder, then
//   beside this program); a frame count other than twice the inputs needs a model
//   whose folder name holds "rife-v4";
// - exits 0 on success, non-zero on bad arguments, a missing folder or model.
//
// Test switches: lines "key=value" in a file "standin.conf" beside this program (tests
// copy the program into a tool folder of their own), so nothing the converter passes
// has to change:
//   record=PATH     append the arguments, one per line, then a line "--", to PATH
//   exit=N          exit with N after writing the frames
//   images=none     write "NNNNNNNN.txt" files instead of images
//   first_name=X    name the first frame X plus the extension instead of 00000001
//   delay_ms=N      sleep N ms before each frame (a cancel can land meanwhile)
//   decode_with=FFMPEG  write PNG frames, as the real tool does, decoding the copies with
//                   the ffmpeg at FFMPEG
//
// Arguments and paths are UTF-8 on every system; on Windows the arguments are read as
// UTF-16 and converted, and files open by wide paths.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The path named by UTF-8 text (a plain std::string would be read in the ANSI code page
// on Windows), and the UTF-8 text of a path.
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string text_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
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
        if (n == 0) return {};
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
}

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

// Runs argv[0] with argv, sharing our standard streams, and waits for it; its exit code, or -1.
int run_and_wait(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + quoted(path_of(a).wstring());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    const std::wstring program = path_of(argv[0]).wstring();
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
        return -1;
    }
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

#else

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

fs::path own_path() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// Runs argv[0] with argv and waits for it; its exit code, or -1.
int run_and_wait(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

#endif
// ----

fs::path self_dir() {
    const fs::path exe = own_path();
    return exe.empty() ? fs::current_path() : exe.parent_path();
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string canonical_ext(std::string ext) {
    ext = lower(ext);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext == "jpeg") ext = "jpg";
    return ext;
}

std::map<std::string, std::string> read_conf(const fs::path& file) {
    std::map<std::string, std::string> conf;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

// Turns the frames NNNNNNNN<ext> of folder into NNNNNNNN.png.
bool decode_to_png(const std::string& ffmpeg, const fs::path& folder, const std::string& ext, long long count) {
    const std::string in = text_of(folder / path_of("%08d" + ext)), out = text_of(folder / "%08d.png");
    if (run_and_wait({ffmpeg, "-v", "error", "-i", in, "-y", out}) != 0) return false;
    for (long long i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%08lld", i);
        fs::remove(folder / path_of(name + ext));
    }
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr, "rife-ncnn-vulkan (stand-in): %s\n", why);
    std::fprintf(stderr, "Usage: rife-ncnn-vulkan -i infolder -o outfolder -m model [-n num-frame] [-f format]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = command_line(argc, argv);
    const fs::path here = self_dir();
    auto conf = read_conf(here / "standin.conf");

    if (auto rec = conf.find("record"); rec != conf.end()) {
        std::ofstream out(path_of(rec->second), std::ios::app | std::ios::binary);
        for (const auto& a : args) out << a << "\n";
        out << "--\n";
    }

    std::string in_arg, out_arg, model_arg = "rife-v2.3", format;
    long long count = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) return false;
            dst = args[++i];
            return true;
        };
        std::string v;
        if (a == "-i") {
            if (!value(in_arg)) return usage("-i needs a value");
        } else if (a == "-o") {
            if (!value(out_arg)) return usage("-o needs a value");
        } else if (a == "-m") {
            if (!value(model_arg)) return usage("-m needs a value");
        } else if (a == "-f") {
            if (!value(format)) return usage("-f needs a value");
        } else if (a == "-n") {
            if (!value(v)) return usage("-n needs a value");
            char* end = nullptr;
            count = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || count <= 0) return usage("-n needs a positive whole number");
        } else if (a == "-s" || a == "-g" || a == "-j" || a == "-t") {
            if (!value(v)) return usage("option needs a value");
        } else if (a == "-x" || a == "-z" || a == "-u" || a == "-v") {
            // spatial/temporal TTA, UHD mode, verbose: nothing to do here
        } else if (a == "-h") {
            return usage("help");
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    if (in_arg.empty() || out_arg.empty()) return usage("-i and -o are required");

    std::error_code ec;
    fs::path model = path_of(model_arg);
    if (model.is_relative() && !fs::is_directory(model, ec)) model = here / path_of(model_arg);
    if (!fs::is_directory(model, ec)) {
        std::fprintf(stderr, "failed to load model %s\n", model_arg.c_str());
        return 255;
    }
    const fs::path in_dir = path_of(in_arg), out_dir = path_of(out_arg);
    if (!fs::is_directory(in_dir, ec)) return usage("input folder does not exist");
    if (!fs::is_directory(out_dir, ec)) return usage("output folder does not exist");

    std::vector<fs::path> inputs;
    for (const auto& e : fs::directory_iterator(in_dir, ec)) {
        if (e.is_regular_file()) inputs.push_back(e.path());
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) return usage("no input frames");

    const long long n_in = static_cast<long long>(inputs.size());
    if (count == 0) count = 2 * n_in;
    if (count != 2 * n_in && text_of(model.filename()).find("rife-v4") == std::string::npos) {
        std::fprintf(stderr, "only rife-v4 models support a custom frame count\n");
        return 255;
    }

    const std::string in_ext = text_of(inputs.front().extension());
    std::string out_ext = in_ext;
    if (!format.empty()) {
        std::string wanted = format;
        if (auto dot = wanted.rfind('.'); dot != std::string::npos) wanted = wanted.substr(dot);
        if (canonical_ext(wanted) != canonical_ext(in_ext)) {
            std::fprintf(stderr, "stand-in cannot convert %s frames to %s\n", in_ext.c_str(), format.c_str());
            return 2;
        }
    }
    if (conf["images"] == "none") out_ext = ".txt";

    long long delay_ms = conf.count("delay_ms") ? std::atoll(conf["delay_ms"].c_str()) : 0;
    for (long long i = 0; i < count; ++i) {
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        long long src = std::llround(static_cast<double>(i) * static_cast<double>(n_in) / static_cast<double>(count));
        src = std::clamp(src, 0LL, n_in - 1);
        char name[32];
        std::snprintf(name, sizeof name, "%08lld", i + 1);
        std::string file = (i == 0 && conf.count("first_name")) ? conf["first_name"] : std::string(name);
        fs::copy_file(inputs[static_cast<size_t>(src)], out_dir / path_of(file + out_ext),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot write %s: %s\n", file.c_str(), ec.message().c_str());
            return 3;
        }
    }

    if (conf.count("decode_with") && !decode_to_png(conf["decode_with"], out_dir, out_ext, count)) {
        std::fprintf(stderr, "cannot decode the frames\n");
        return 3;
    }
    if (conf.count("exit")) return std::atoi(conf["exit"].c_str());
    return 0;
}
