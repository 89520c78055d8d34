// The note a failed run shows: real ffmpeg error outputs of common faults, and
// synthetic ones for the rarer shapes.
#include "engine/failure_note.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "engine/platform/process.h"
#include "engine/tool_runner.h"
#include "util/text_utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;

namespace {

// ffmpeg's statistics after an encode, which end every long error output.
const std::string kSummary =
    "video:294kB audio:8kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
    "[libx264 @ 0x5556a6228280] frame I:1     Avg QP:20.00  size: 18186\n"
    "[libx264 @ 0x5556a6228280] mb I  I16..4: 100.0%  0.0%  0.0%\n"
    "[libx264 @ 0x5556a6228280] kb/s:2486.13\n"
    "[aac @ 0x5556a6229800] Qavg: 103.917\n";

// What ffmpeg prints before any fault. It ends in indented stream metadata, so a note made from
// the plain last line would show "encoder : Lavc59.37.100 aac" as the reason.
const std::string kHeader =
    "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2025 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
    "  configuration: --prefix=/usr --enable-gpl\n"
    "  libavutil      57. 28.100 / 57. 28.100\n"
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/clip.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:02.00, start: 0.000000, bitrate: 1234 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 640x480, 30 fps\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
    "Press [q] to stop, [?] for help\n"
    "Output #0, mp4, to '/v/.clip_ovri_60fps.0badf00d.part.mp4':\n"
    "  Metadata:\n"
    "    encoder         : Lavf59.27.100\n"
    "  Stream #0:1: Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 320 kb/s\n"
    "    Metadata:\n"
    "      encoder         : Lavc59.37.100 aac\n";

TEST(FailureNote, SyntheticOutputs) {
    // At 160 characters this path is longer than the 120 a note is normally cut to, so without
    // shortening it to the file name the reason would be lost.
    const std::string long_path = "/" + std::string(150, 'd') + "/clip.mov";
    const struct {
        const char* what;
        // The error output as failure_note gets it. It may start or end in the middle of a line,
        // because the runs keep only a tail of it.
        std::string text;
        // Set when the system ended the process. When ffmpeg catches the signal and exits by
        // itself this stays empty, and only the text "received signal 15" tells of it.
        std::optional<int> signal;
        // An empty note means that the output gives no reason, as with "Conversion failed!" alone,
        // which says no more than the exit code does.
        std::string note;
    } table[] = {
#ifndef _WIN32  // Windows ends no process by a signal
        {"killed after the stream listing", kHeader, SIGKILL, "ffmpeg was stopped by signal 9 (Killed)"},
#endif
        {"the stream listing alone says nothing", kHeader, std::nullopt, ""},
        {"only the final verdict", "Conversion failed!\n", std::nullopt, ""},
        {"nothing", "", std::nullopt, ""},
        {"an unknown signal", "", 42, "ffmpeg was stopped by signal 42"},
        {"a segfault", "x\n", SIGSEGV, "ffmpeg was stopped by signal 11 (Segmentation fault)"},
        {"ffmpeg's own SIGTERM handling", kHeader + kSummary + "Exiting normally, received signal 15.\n",
         std::nullopt, "ffmpeg was stopped by signal 15 (Terminated)"},
        {"disk full mid-stream",
         kHeader + "av_interleaved_write_frame(): No space left on device\n    Last message repeated 40 times\n"
                   "[mp4 @ 0x5609fb429bc0] Starting second pass: moving the moov atom to the beginning of the file\n"
                   "Error writing trailer of /v/.clip_ovri_60fps.0badf00d.part.mp4: No space left on device\n"
                   "frame=  119 fps= 78 q=-1.0 Lsize=     512kB time=00:00:02.00 bitrate=2091.8kbits/s dup=59\n" +
             kSummary + "Error closing file /v/.clip_ovri_60fps.0badf00d.part.mp4: No space left on device\n" +
             kSummary + "Conversion failed!\n",
         std::nullopt, "Error closing file .clip_ovri_60fps.0badf00d.part.mp4: No space left on device"},
        {"the cause before ffmpeg's general statement",
         kHeader + "[hevc_nvenc @ 0x555d0e720840] Cannot load libcuda.so.1\n"
                   "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - "
                   "maybe incorrect parameters such as bit_rate, rate, width or height\nConversion failed!\n",
         std::nullopt, "hevc_nvenc: Cannot load libcuda.so.1"},
        {"an error line beats the general statement",
         kHeader + "[libx264 @ 0x56155ed02cc0] Error parsing option 'level' with value '9.9'.\n"
                   "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - "
                   "maybe incorrect parameters such as bit_rate, rate, width or height\nConversion failed!\n",
         std::nullopt, "libx264: Error parsing option 'level' with value '9.9'."},
        {"the general statement when nothing else",
         "Error initializing output stream 0:0 -- Error while opening encoder\nConversion failed!\n", std::nullopt,
         "Error initializing output stream 0:0 -- Error while opening encoder"},
        {"a plain last line when nothing names an error", kHeader + "Something odd happened\n" + kSummary,
         std::nullopt, "Something odd happened"},
        {"a later decoding error does not hide the cause",
         "/v/in.mov: Permission denied\n[h264 @ 0x1] error while decoding MB 1 2\n", std::nullopt,
         "in.mov: Permission denied"},
        {"line ends of any kind", "Unknown encoder 'hevc_mf'\r\nConversion failed!\r\n", std::nullopt,
         "Unknown encoder 'hevc_mf'"},
        {"a long path shortened to its name", long_path + ": No such file or directory\n", std::nullopt,
         "clip.mov: No such file or directory"},
        {"a path with spaces", "Error opening /my videos/a b.mov: Invalid data found when processing input\n",
         std::nullopt, "Error opening a b.mov: Invalid data found when processing input"},
        {"cut to 120 characters", "Error " + std::string(200, 'x') + "\n", std::nullopt, "Error " + std::string(114, 'x')},
        {"a 250-byte name keeps its reason", "/v/" + std::string(246, 'n') + ".mp4: Permission denied\n", std::nullopt,
         std::string(246, 'n') + ".mp4: Permission denied"},
        {"trailing spaces are no indentation", "Error in filter graph : bad value   \n", std::nullopt,
         "Error in filter graph : bad value"},
        {"the end of a tail cut mid-line", "e while decoding\nUnknown encoder 'x'", std::nullopt, "Unknown encoder 'x'"},
    };
    // The rows fix an order of choice. A signal wins over the text, a specific line over the
    // "Error initializing output stream" statement, and a plain last line is used when nothing
    // names an error. A prefix such as "[libx264 @ 0x...]" becomes "libx264:". The cut keeps 120
    // characters, "Error " plus 114, yet a 250-byte file name is left whole so that its reason
    // stays visible.
    for (const auto& r : table) EXPECT_EQ(failure_note(r.text, r.signal), r.note) << r.what;

    // The third argument names the tool in the note; without it the note speaks of ffmpeg.
    EXPECT_EQ(failure_note("", SIGSEGV, "rife-ncnn-vulkan"), "rife-ncnn-vulkan was stopped by signal 11 (Segmentation fault)");
    // The bytes ff and fe never occur in UTF-8. What replaces them is left open; the note just has
    // to be valid text.
    const std::string odd = failure_note("Error: bad \xff\xfe bytes\n", std::nullopt);
    EXPECT_TRUE(utf8_is_valid(odd)) << odd;
}

// ---------- real ffmpeg ----------

struct RunResult {
    // A process ended by a signal also has a code here, 128 plus the signal number, so the code
    // alone does not tell the two kinds of end apart.
    int code;
    std::optional<int> signal;
    std::string tail;
};

RunResult run_tool(std::vector<std::string> argv) {
    ChildSpec launch;
    launch.argv = std::move(argv);
    // The commands send their progress to standard output and nobody reads it here, so it is
    // discarded and cannot fill a pipe and block the child.
    launch.out = StdoutMode::Discard;
    launch.err = StderrMode::Tail;
    auto child = start_child(launch);
    // Wait first: how the child ended and the last of its error output are settled only once it is
    // gone.
    const int code = child->wait();
    return {code, child->terminating_signal(), child->stderr_tail()};
}

// Each test gets a fixture object of its own, and with it a fresh folder, so files of the same
// name in two tests do not meet.
class FailureNoteOfFfmpeg : public ::testing::Test {
protected:
    test::TempDir dir;
    const std::string ffmpeg = test::real_ffmpeg();
    std::vector<std::string> encode(const std::string& input, const std::string& out,
                                    const std::string& vcodec = "libx264") {
        // The -y answers the question about overwriting in advance, so ffmpeg does not stop to
        // ask. Progress on standard output and -nostats keep the running statistics out of the
        // error output that the note is made from.
        return {ffmpeg, "-y", "-i", input, "-c:v", vcodec, "-progress", "pipe:1", "-nostats", out};
    }
};

TEST_F(FailureNoteOfFfmpeg, CommonFaults) {
    // A good clip, so that in the rows using it the encoder or the output path is the only thing
    // that can fail.
    const auto clip = test::make_clip(dir / "clip.mp4").string();
    // The file exists and can be opened, so the fault lies in its contents. The unnamed stream
    // closes at the end of the statement, which puts the bytes on disk before ffmpeg reads them.
    std::ofstream(dir / "junk.mov", std::ios::binary) << std::string(1000, '\x5a');
    const std::string out = (dir / "out.mp4").string();

    // The unknown encoder row needs an ffmpeg built without hevc_mf, and the folder "gone" must
    // never be created. The expected notes hold file names only, since the temporary folder
    // differs from run to run.
    const struct {
        const char* what;
        std::vector<std::string> argv;
        std::string note;
    } table[] = {
        {"missing input", encode((dir / "missing.mov").string(), out), "missing.mov: No such file or directory"},
        {"unknown encoder", encode(clip, out, "hevc_mf"), "Unknown encoder 'hevc_mf'"},
        {"not a media file", encode((dir / "junk.mov").string(), out),
         "junk.mov: Invalid data found when processing input"},
        {"output folder missing", encode(clip, (dir / "gone" / "out.mp4").string()),
         "out.mp4: No such file or directory"},
    };
    for (const auto& r : table) {
        const RunResult result = run_tool(r.argv);
        EXPECT_NE(result.code, 0) << r.what;
        // ffmpeg has to give up by itself here; with a signal the note would name that and not the
        // fault.
        EXPECT_EQ(result.signal, std::nullopt) << r.what;
        EXPECT_EQ(failure_note(result.tail, result.signal), r.note) << r.what << "\n" << result.tail;
    }
}

// Signals, and folders that even root cannot write to, are POSIX things; on Windows a
// stop is TerminateProcess and an unwritable folder is an access list.
#ifndef _WIN32
TEST_F(FailureNoteOfFfmpeg, OutputFolderWithoutWritePermission) {
    const auto clip = test::make_clip(dir / "clip.mp4").string();
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    // Read and enter for everyone, write for nobody. The call replaces the old permissions, so the
    // owner loses write access as well.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> argv = encode(clip, (locked / "out.mp4").string());
    if (geteuid() == 0) {
        // root writes anywhere: run ffmpeg as nobody, who can read the clip but not write there.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv to drop privileges";
        // The other user has to get through this folder to reach the clip. The add option keeps
        // the bits already set, which the test itself still needs.
        fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
        fs::permissions(clip, fs::perms::others_read, fs::perm_options::add);
        // setpriv replaces itself with the command behind it, so exit code and error output are
        // still those of ffmpeg. Clearing the groups matters because a group kept from root could
        // still give access.
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const RunResult result = run_tool(argv);
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(failure_note(result.tail, result.signal), "out.mp4: Permission denied") << result.tail;
}

TEST_F(FailureNoteOfFfmpeg, KilledBySigkill) {
    ChildSpec launch;
    // Both generated inputs run without end, so ffmpeg cannot finish before the signal. The audio
    // stream is there because its metadata then closes the stream listing, the same shape as in
    // kHeader.
    launch.argv = {ffmpeg, "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i", "sine",
                 "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-f", "mp4", "-progress", "pipe:1",
                 "-nostats", (dir / "endless.mp4").string()};
    launch.out = StdoutMode::Lines;
    launch.err = StderrMode::Tail;
    auto child = start_child(launch);
    std::string line;
    // ffmpeg ends each progress block with a "progress=" line, so after the first one the encode
    // is running and the listing has been printed. The loop also ends if the output closes early,
    // so a failed start does not hang the test.
    while (child->read_line(line) && line.rfind("progress=", 0) != 0) {
    }
    child->kill();
    // Reads what is still in the pipe until it closes, and only then waits for the child.
    while (child->read_line(line)) {
    }
    // 128 + 9 = 137, the way a shell reports a process ended by SIGKILL.
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_EQ(child->terminating_signal(), SIGKILL);
    const std::string tail = child->stderr_tail();
    // SIGKILL cannot be caught, so ffmpeg prints nothing about it and the note has to come from
    // the signal alone.
    EXPECT_EQ(failure_note(tail, child->terminating_signal()), "ffmpeg was stopped by signal 9 (Killed)");
    // The last line alone is stream metadata, which is what a note used to show.
    EXPECT_NE(last_error_line(tail).find("encoder"), std::string::npos) << tail;
}

TEST_F(FailureNoteOfFfmpeg, StoppedBySigtermExitsByItself) {
    ChildSpec launch;
    // Again an input without an end, so only the signal can stop the run.
    launch.argv = {ffmpeg, "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-c:v", "libx264", "-preset",
                 "ultrafast", "-f", "mp4", "-progress", "pipe:1", "-nostats", (dir / "endless.mp4").string()};
    launch.out = StdoutMode::Lines;
    launch.err = StderrMode::Tail;
    auto child = start_child(launch);
    std::string line;
    // The signal must not come before ffmpeg has set up its own handling of it; the first progress
    // block shows that the encode is under way.
    while (child->read_line(line) && line.rfind("progress=", 0) != 0) {
    }
    child->terminate();
    // After SIGTERM ffmpeg still closes its file and writes progress, so its output is read to the
    // end; with a full pipe it could block and never exit.
    while (child->read_line(line)) {
    }
    // 255 is ffmpeg's own exit code after a signal it caught. Had SIGTERM ended the process
    // directly, the code would be 128 + 15 = 143.
    EXPECT_EQ(child->wait(), 255);
    EXPECT_EQ(child->terminating_signal(), std::nullopt);
    // No signal is passed, so the note must find the number in ffmpeg's closing "received signal
    // 15" line. The wording is the same as for a signal the system reports.
    EXPECT_EQ(failure_note(child->stderr_tail(), std::nullopt), "ffmpeg was stopped by signal 15 (Terminated)");
}

#endif  // _WIN32

}  // namespace
