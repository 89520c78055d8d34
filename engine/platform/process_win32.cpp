// Windows backend of the child-process interface: CreateProcessW with an explicit list
// of inherited handles, and every child in one job that ends with this program.
#include "engine/platform/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "util/system_error_win32.h"
#include "util/tail_buffer.h"
#include "util/wide_text_win32.h"
#include "engine/platform/windows_command_line.h"

namespace ovri {
namespace {

// A handle closed when it goes; null and INVALID_HANDLE_VALUE both mean none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

Handle make_event() { return Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// Our end of a child's output pipe. It is opened for overlapped reads so that a read
// can be abandoned: once the child is gone, a grandchild may still hold the other end.
class PipeReader {
public:
    enum class Status { Data, End, Stopped };
    struct Result {
        Status status;
        std::size_t bytes;
    };

    PipeReader(Handle pipe, Handle done) : pipe_(std::move(pipe)), done_(std::move(done)) {}

    // Waits for the next bytes, Data with at least one; End once every writer has closed;
    // Stopped (with whatever had already arrived) once stop is signalled.
    Result read(char* buffer, std::size_t size, HANDLE stop) {
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = done_.get();
            ResetEvent(done_.get());
            DWORD n = 0;
            if (!ReadFile(pipe_.get(), buffer, static_cast<DWORD>(size), nullptr, &ov)) {
                if (GetLastError() != ERROR_IO_PENDING) return {Status::End, 0};  // ERROR_BROKEN_PIPE
                HANDLE waits[2] = {done_.get(), stop};
                if (WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(pipe_.get(), &ov);
                    // The read may have completed meanwhile; either way it must be over
                    // before ov leaves this frame.
                    if (!GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) n = 0;
                    return {Status::Stopped, n};
                }
            }
            if (!GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) return {Status::End, 0};
            if (n > 0) return {Status::Data, n};
            // A zero-byte write by the child: nothing to report, read on.
        }
    }

    // Bytes that can be read now without waiting.
    std::size_t available() const {
        DWORD n = 0;
        return PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &n, nullptr) ? n : 0;
    }

private:
    Handle pipe_;
    Handle done_;
};

// Appends everything up to the pipe's end, or up to stop.
void read_to_end(PipeReader& reader, std::string& text, HANDLE stop) {
    char chunk[16 * 1024];
    for (;;) {
        const auto r = reader.read(chunk, sizeof chunk, stop);
        text.append(chunk, r.bytes);
        if (r.status != PipeReader::Status::Data) return;
    }
}

// Reads a child's error output on a thread of its own and keeps only the newest bytes.
// The thread ends at the pipe's end, or once finish() says the child is gone: then it
// takes what is still in the pipe and stops, so that a grandchild holding the pipe open
// cannot keep the caller waiting.
class StderrTail {
public:
    StderrTail(std::unique_ptr<PipeReader> reader, Handle stop, std::size_t limit)
        : reader_(std::move(reader)), stop_(std::move(stop)), kept_(limit) {
        thread_ = std::thread([this] { run(); });
    }
    ~StderrTail() { finish(); }
    StderrTail(const StderrTail&) = delete;
    StderrTail& operator=(const StderrTail&) = delete;

    // The child has exited (or is being abandoned): collect the rest and join the thread.
    void finish() {
        std::call_once(finished_, [this] {
            SetEvent(stop_.get());
            thread_.join();
        });
    }

    std::string text() const { return kept_.text(); }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    void run() {
        const auto chunk = std::make_unique<char[]>(kChunk);
        for (;;) {
            const auto r = reader_->read(chunk.get(), kChunk, stop_.get());
            kept_.append(chunk.get(), r.bytes);
            if (r.status == PipeReader::Status::End) return;
            if (r.status == PipeReader::Status::Stopped || WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) {
                drain(chunk.get());
                return;
            }
        }
    }

    // What an exited child wrote is already in the pipe, so at most one pipe's worth is
    // left; a grandchild that goes on writing is not waited for.
    void drain(char* chunk) {
        std::size_t left = 1 << 20;
        while (left > 0) {
            const std::size_t ready = std::min({reader_->available(), kChunk, left});
            if (ready == 0) return;
            const auto r = reader_->read(chunk, ready, nullptr);
            if (r.status != PipeReader::Status::Data) return;
            kept_.append(chunk, r.bytes);
            left -= std::min(left, r.bytes);
        }
    }

    std::unique_ptr<PipeReader> reader_;
    Handle stop_;
    TailBuffer kept_;
    std::once_flag finished_;
    std::thread thread_;
};

// The exit code a stopped child reports; Windows has no signals to tell it apart.
constexpr UINT STOPPED_EXIT_CODE = 1;

// The streaming ends of a child: its input pipe (ours to write, overlapped so that a
// write can be abandoned) and the events that wake blocked reads and writes.
struct StreamEnds {
    Handle input;          // StdinMode::Pipe
    Handle input_done;     // completion of a write to input
    Handle input_closing;  // set by close_input
    Handle killed;         // set once the child is stopped; any streaming mode
    bool bytes = false;    // StdoutMode::Bytes
};

class Win32Child final : public ChildProcess {
public:
    Win32Child(Handle process, std::unique_ptr<PipeReader> out, std::unique_ptr<PipeReader> err,
               std::unique_ptr<StderrTail> tail, bool lines, StreamEnds streams)
        : process_(std::move(process)),
          out_(std::move(out)),
          err_(std::move(err)),
          tail_(std::move(tail)),
          lines_(lines),
          streams_(std::move(streams)),
          input_pipe_(static_cast<bool>(streams_.input)) {}
    ~Win32Child() override { tail_.reset(); }

    std::size_t read_bytes(void* buf, std::size_t n) override {
        if (!streams_.bytes || !out_) throw std::logic_error("The tool's output is not read as bytes");
        if (n == 0 || signalled(streams_.killed.get())) return 0;
        const auto r = out_->read(static_cast<char*>(buf), std::min<std::size_t>(n, 1u << 30), streams_.killed.get());
        return r.status == PipeReader::Status::End ? 0 : r.bytes;
    }

    bool write_all(const void* data, std::size_t n) override {
        if (!input_pipe_) throw std::logic_error("The tool's input is not a pipe");
        std::lock_guard lock(in_mu_);
        const HANDLE pipe = streams_.input.get();
        if (!pipe) return false;
        auto* p = static_cast<const char*>(data);
        while (n > 0) {
            if (signalled(streams_.killed.get()) || signalled(streams_.input_closing.get())) return false;
            OVERLAPPED ov{};
            ov.hEvent = streams_.input_done.get();
            ResetEvent(ov.hEvent);
            DWORD put = 0;
            if (!WriteFile(pipe, p, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), nullptr, &ov)) {
                // ERROR_NO_DATA or ERROR_BROKEN_PIPE: the child closed its input or ended.
                if (GetLastError() != ERROR_IO_PENDING) return false;
                // An ended child cannot take the rest, even where a grandchild holds the pipe.
                HANDLE waits[4] = {ov.hEvent, streams_.killed.get(), streams_.input_closing.get(), process_.get()};
                if (WaitForMultipleObjects(4, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(pipe, &ov);
                    GetOverlappedResult(pipe, &ov, &put, TRUE);  // over before ov leaves this frame
                    return false;
                }
            }
            if (!GetOverlappedResult(pipe, &ov, &put, TRUE)) return false;
            p += put;
            n -= put;
        }
        return true;
    }

    void close_input() override {
        if (!input_pipe_) return;
        SetEvent(streams_.input_closing.get());  // a write blocked on another thread gives up the lock
        std::lock_guard lock(in_mu_);
        streams_.input.reset();
    }

    bool read_line(std::string& line) override {
        if (!lines_ || !out_) return false;
        for (;;) {
            // Any of LF, CR LF and a lone CR ends a line.
            const std::size_t end = pending_.find_first_of("\r\n", scanned_);
            if (end != std::string::npos) {
                if (pending_[end] == '\r' && end + 1 == pending_.size() && !out_ended_) {
                    scanned_ = end;  // an LF may follow in the next read
                    fill();
                    continue;
                }
                const bool crlf = pending_[end] == '\r' && end + 1 < pending_.size() && pending_[end + 1] == '\n';
                line.assign(pending_, 0, end);
                pending_.erase(0, end + (crlf ? 2 : 1));
                scanned_ = 0;
                return true;
            }
            if (out_ended_) {
                if (pending_.empty()) return false;
                line = std::move(pending_);  // a last line without a line end
                pending_.clear();
                scanned_ = 0;
                return true;
            }
            scanned_ = pending_.size();
            fill();
        }
    }

    std::optional<Output> communicate(std::optional<std::chrono::milliseconds> limit) override {
        close_input();  // a child waiting for more input would never end
        Output result;
        Handle stop = make_event();
        if (!stop) throw std::runtime_error("Cannot read the output of a tool: " + system_error_text(GetLastError()));
        std::vector<Handle> done;
        // Each pipe is read on a thread of its own, so that neither fills up while the
        // other is waited on; stop ends both early, done tells when each has ended.
        struct Readers {
            HANDLE stop;
            std::vector<std::thread> threads;
            ~Readers() {
                SetEvent(stop);
                for (auto& t : threads) t.join();
            }
        } readers{stop.get(), {}};
        auto read_on_thread = [&](PipeReader& reader, std::string& text) {
            Handle finished = make_event();
            if (!finished) throw std::runtime_error("Cannot read the output of a tool: " + system_error_text(GetLastError()));
            HANDLE signal = finished.get();
            done.push_back(std::move(finished));
            readers.threads.emplace_back([&reader, &text, signal, s = stop.get()] {
                read_to_end(reader, text, s);
                SetEvent(signal);
            });
        };
        if (out_ && !out_ended_) {
            result.out = std::move(pending_);
            pending_.clear();
            scanned_ = 0;
            read_on_thread(*out_, result.out);
        }
        if (err_) read_on_thread(*err_, result.err);

        std::vector<HANDLE> waits{process_.get()};
        for (const auto& d : done) waits.push_back(d.get());
        DWORD timeout = INFINITE;
        if (limit) timeout = static_cast<DWORD>(std::clamp<long long>(limit->count(), 0, INFINITE - 1));
        if (WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), TRUE, timeout) != WAIT_OBJECT_0) {
            kill();
            SetEvent(stop.get());
            for (auto& t : readers.threads) t.join();
            readers.threads.clear();
            out_ended_ = true;
            wait();
            return std::nullopt;
        }
        for (auto& t : readers.threads) t.join();
        readers.threads.clear();
        out_ended_ = true;
        result.exit_code = wait();
        if (tail_) result.err = tail_->text();
        return result;
    }

    bool has_exited() override { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

    std::optional<std::uint64_t> bytes_read() override {
        if (has_exited()) return std::nullopt;
        IO_COUNTERS counters{};
        if (!GetProcessIoCounters(process_.get(), &counters)) return std::nullopt;
        return counters.ReadTransferCount;
    }

    int wait() override {
        WaitForSingleObject(process_.get(), INFINITE);
        if (tail_) tail_->finish();
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) return -1;
        return static_cast<int>(code);
    }

    std::optional<int> terminating_signal() override { return std::nullopt; }

    std::string stderr_tail() override { return tail_ ? tail_->text() : std::string(); }

    // A console tool started without a console has no gentle stop: both end it at once.
    // The handle stays open until this object goes, so neither can reach another process;
    // after the exit TerminateProcess merely fails.
    void terminate() override { kill(); }
    void kill() override {
        if (streams_.killed) SetEvent(streams_.killed.get());  // blocked reads and writes return at once
        TerminateProcess(process_.get(), STOPPED_EXIT_CODE);
    }

private:
    static bool signalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    void fill() {
        char chunk[4096];
        const auto r = out_->read(chunk, sizeof chunk, nullptr);
        pending_.append(chunk, r.bytes);
        if (r.status != PipeReader::Status::Data) out_ended_ = true;
    }

    Handle process_;
    std::unique_ptr<PipeReader> out_;
    std::unique_ptr<PipeReader> err_;
    std::unique_ptr<StderrTail> tail_;
    bool lines_;
    std::string pending_;  // read from stdout, not yet handed out as lines
    std::size_t scanned_ = 0;
    bool out_ended_ = false;
    StreamEnds streams_;
    const bool input_pipe_;
    std::mutex in_mu_;  // one write at a time; close_input waits for it
};

// The tool's file name: what the user can act on, unlike a long full path.
std::string tool_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A short reason for a failed start; the catch-all report has room for 60 characters.
std::string spawn_reason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "not found";
        case ERROR_ACCESS_DENIED: return "permission denied";
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH: return "not a program";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return "out of memory";
        default: return system_error_text(code);
    }
}

// Every child goes into one job that is closed when this program ends, however it
// ends, so that no tool outlives it. None when jobs are refused.
HANDLE program_job() {
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (!j) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
            CloseHandle(j);
            return HANDLE(nullptr);
        }
        return j;
    }();
    return job;
}

class Spawner {
public:
    explicit Spawner(const std::string& program) : name_(tool_name(program)) {}

    [[noreturn]] void fail(const std::string& reason) const {
        throw SpawnError("Cannot start " + name_ + ": " + reason);
    }
    [[noreturn]] void fail_last_error() const { fail(system_error_text(GetLastError())); }

    Handle open_nul(DWORD access) const {
        Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h) fail_last_error();
        return h;
    }

    Handle open_err_file(const std::string& path) const {
        Handle h(CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) fail_last_error();
        return h;
    }

    // An output pipe: ours for overlapped reads, the child's a plain write handle as
    // console tools expect. Only we can connect to it (write access is the creator's).
    std::unique_ptr<PipeReader> make_pipe(Handle& child_end, DWORD buffer = 64 * 1024) const {
        const std::wstring name = pipe_name();
        Handle ours(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                     buffer, 0, nullptr));
        if (!ours) fail_last_error();
        child_end = Handle(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!child_end) fail_last_error();
        Handle done = make_event();
        if (!done) fail_last_error();
        return std::make_unique<PipeReader>(std::move(ours), std::move(done));
    }

    // An input pipe: ours for overlapped writes, the child's a plain read handle. The
    // pipe has one instance and the child's end takes it at once, so no other process
    // can connect.
    Handle make_input_pipe(Handle& child_end, DWORD buffer) const {
        const std::wstring name = pipe_name();
        Handle ours(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, buffer, 0, 0, nullptr));
        if (!ours) fail_last_error();
        child_end = Handle(CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!child_end) fail_last_error();
        return ours;
    }

    Handle event() const {
        Handle e = make_event();
        if (!e) fail_last_error();
        return e;
    }

private:
    static std::wstring pipe_name() {
        static std::atomic<unsigned long> counter{0};
        return L"\\\\.\\pipe\\ovri-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    }

    std::string name_;
};

// The attribute list naming the only handles a child inherits.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;  // must outlive the list, which points at them
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::shared_ptr<ChildProcess> start_child(const ChildSpec& launch) {
    if (launch.argv.empty()) throw SpawnError("No program to start");
    const Spawner spawner(launch.argv[0]);

    const DWORD stream_buffer = static_cast<DWORD>(std::min<std::size_t>(launch.stream_pipe_bytes, 1u << 30));
    StreamEnds streams;
    Handle child_in, child_out, child_err;
    if (launch.in == StdinMode::Pipe) {
        streams.input = spawner.make_input_pipe(child_in, stream_buffer);
        streams.input_done = spawner.event();
        streams.input_closing = spawner.event();
    } else {
        child_in = spawner.open_nul(GENERIC_READ);
    }
    std::unique_ptr<PipeReader> out, err, tail_reader;
    switch (launch.out) {
        case StdoutMode::Discard: child_out = spawner.open_nul(GENERIC_WRITE); break;
        case StdoutMode::Lines:
        case StdoutMode::Capture: out = spawner.make_pipe(child_out); break;
        case StdoutMode::Bytes:
            out = spawner.make_pipe(child_out, stream_buffer);
            streams.bytes = true;
            break;
    }
    if (launch.in == StdinMode::Pipe || launch.out == StdoutMode::Bytes) streams.killed = spawner.event();
    switch (launch.err) {
        case StderrMode::Discard: child_err = spawner.open_nul(GENERIC_WRITE); break;
        case StderrMode::File: child_err = spawner.open_err_file(launch.err_file); break;
        case StderrMode::Capture: err = spawner.make_pipe(child_err); break;
        case StderrMode::Tail: tail_reader = spawner.make_pipe(child_err); break;
    }
    std::unique_ptr<StderrTail> tail;
    if (tail_reader) {
        Handle stop = make_event();
        if (!stop) spawner.fail_last_error();
        tail = std::make_unique<StderrTail>(std::move(tail_reader), std::move(stop), launch.err_tail_bytes);
    }

    // The child's three handles are inheritable only for this start, and only they are
    // listed: a child started meanwhile on another thread must not get our pipe ends
    // (its copy would keep our pipe from ending).
    const HANDLE std_handles[3] = {child_in.get(), child_out.get(), child_err.get()};
    for (HANDLE h : std_handles) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::vector<HANDLE> inherited;
    for (HANDLE h : std_handles) {
        if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    }
    const InheritList inherit(inherited);
    if (!inherit.get()) spawner.fail_last_error();

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = std_handles[0];
    si.StartupInfo.hStdOutput = std_handles[1];
    si.StartupInfo.hStdError = std_handles[2];
    si.lpAttributeList = inherit.get();

    static_assert(NO_CONSOLE_WINDOW == CREATE_NO_WINDOW);
    DWORD flags = static_cast<DWORD>(launch.creation_flags) | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                  CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    if (launch.low_priority) flags |= BELOW_NORMAL_PRIORITY_CLASS;

    const std::wstring program = to_wide(launch.argv[0]);
    std::wstring command_line = to_wide(windows_command_line(launch.argv));
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi)) {
        spawner.fail(spawn_reason(GetLastError()));
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    // Our copies of the child's ends go now, so that its pipes end when it does.
    child_in.reset();
    child_out.reset();
    child_err.reset();

    // Into the job before it runs, so that anything it starts is in the job too. Where
    // the job is refused (an outer job that forbids nesting) the child runs anyway.
    if (HANDLE job = program_job()) AssignProcessToJobObject(job, process.get());
    // Set again before it runs: wine ignores the class given at creation.
    if (launch.low_priority) SetPriorityClass(process.get(), BELOW_NORMAL_PRIORITY_CLASS);
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD code = GetLastError();
        TerminateProcess(process.get(), STOPPED_EXIT_CODE);
        WaitForSingleObject(process.get(), INFINITE);
        spawner.fail(system_error_text(code));
    }
    return std::make_shared<Win32Child>(std::move(process), std::move(out), std::move(err), std::move(tail),
                                        launch.out == StdoutMode::Lines, std::move(streams));
}

}  // namespace ovri
