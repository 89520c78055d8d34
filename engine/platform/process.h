// Child processes: the one interface the engine starts external tools through.
// The Linux backend is GLib's GSubprocess (process_gio.cpp); the Windows backend is
// process_win32.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovri {

// The Windows process-creation flag CREATE_NO_WINDOW: start a console tool without a
// console window. Every child is started with it; backends without consoles ignore it.
constexpr unsigned long NO_CONSOLE_WINDOW = 0x08000000;

// Pipe: the program writes the child's input (write_all, close_input); Null: it reads nothing.
enum class StdinMode { Null, Pipe };
// Bytes: the program reads the output raw, as it comes (read_bytes).
enum class StdoutMode { Discard, Lines, Capture, Bytes };
// Tail keeps only the newest err_tail_bytes of the child's error output in memory, read
// as it arrives, so a tool that writes hundreds of megabytes costs no more than that.
enum class StderrMode { Discard, File, Capture, Tail };

// New fields go last: callers brace-initialise the first ones by position.
struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] is the tool's full path; no shell is involved
    StdoutMode out = StdoutMode::Discard;
    StderrMode err = StderrMode::Discard;
    std::string err_file;  // with StderrMode::File: emptied at spawn
    std::size_t err_tail_bytes = 64 * 1024;  // with StderrMode::Tail (at least 1)
    unsigned long creation_flags = NO_CONSOLE_WINDOW;
    // Below-normal priority, for background work that must not slow what the user
    // waits for (a conversion started meanwhile): nice 10 on Linux, set in the child
    // before the tool starts, so that every thread it makes inherits it;
    // BELOW_NORMAL_PRIORITY_CLASS on Windows.
    bool low_priority = false;
    StdinMode in = StdinMode::Null;
    // With StdinMode::Pipe and StdoutMode::Bytes: what each of those pipes holds, so that
    // a whole frame or more fits in while the other side is busy. The system may give less.
    std::size_t stream_pipe_bytes = 1024 * 1024;
};

// A child that could not be started; what() names the tool and the reason.
class SpawnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    // StdoutMode::Lines: the next line without its line end; false once stdout has ended.
    virtual bool read_line(std::string& line) = 0;

    // StdoutMode/StderrMode::Capture: read both pipes to their end and wait for the exit.
    // With a limit, a child still running when it expires is killed and nullopt returned.
    struct Output {
        std::string out;
        std::string err;
        int exit_code = -1;
    };
    virtual std::optional<Output> communicate(
        std::optional<std::chrono::milliseconds> limit = std::nullopt) = 0;

    virtual bool has_exited() = 0;
    // Blocks until exit; the exit code (non-zero after a signal). With StderrMode::Tail it
    // also returns only once everything the child wrote to its error output is in the tail.
    virtual int wait() = 0;
    // After wait(): the signal that ended the child, or nullopt when it exited by itself
    // (also before it has been waited for).
    virtual std::optional<int> terminating_signal() = 0;
    // StderrMode::Tail: the last err_tail_bytes bytes of the child's error output, as raw
    // bytes (the first may be part of a cut character). Complete after wait(); "" in other modes.
    virtual std::string stderr_tail() = 0;
    // How many bytes the child has read so far (from files and pipes alike); nullopt
    // once it has ended, or where the system does not say.
    virtual std::optional<std::uint64_t> bytes_read() { return std::nullopt; }
    virtual void terminate() = 0;  // asks the child to stop (SIGTERM); harmless after exit
    virtual void kill() = 0;       // stops it at once (SIGKILL); harmless after exit

    // Streaming: one thread may write while another reads; each side is meant for one
    // thread at a time. A blocked call returns once the child is killed.

    // StdoutMode::Bytes: reads up to n bytes into buf, waiting until some arrive; 0 once
    // the output has ended (or the child was killed).
    virtual std::size_t read_bytes(void* buf, std::size_t n);
    // StdinMode::Pipe: writes all n bytes; false once the child no longer reads (it
    // closed its input or ended, or close_input was called). Never raises SIGPIPE.
    virtual bool write_all(const void* data, std::size_t n);
    // StdinMode::Pipe: ends the child's input (end of file for it); a write_all blocked
    // on another thread returns false. Harmless twice and after the exit.
    virtual void close_input();
};

inline std::size_t ChildProcess::read_bytes(void*, std::size_t) { throw std::logic_error("not supported"); }
inline bool ChildProcess::write_all(const void*, std::size_t) { throw std::logic_error("not supported"); }
inline void ChildProcess::close_input() { throw std::logic_error("not supported"); }

// Starts a child; throws SpawnError when it cannot be started.
std::shared_ptr<ChildProcess> start_child(const ChildSpec& launch);

}  // namespace ovri
