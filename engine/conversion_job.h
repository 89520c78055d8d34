// The conversion job: one conversion at a time on a thread of its own, with its
// children in one process slot, so that a cancel (or the program's end) stops whichever
// child runs and the job still ends with its one final report.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/child_slot.h"
#include "engine/conversion_options.h"
#include "engine/engine_events.h"
#include "engine/frame_route.h"
#include "engine/hardware_encoders.h"
#include "engine/media_info.h"
#include "engine/tools.h"

namespace ovri {

class CurrentSource;
class PendingOutput;
struct FfmpegRun;
struct ProgressBand;

class ConversionJob {
public:
    // Reports go to events; the source's probe is taken from source when it still
    // describes the file; children start through runner.
    ConversionJob(ToolPaths tools, EngineEvents& events, const CurrentSource& source, HardwareEncoderCheck& hardware,
                  ProcessRunner& runner = system_process_runner());
    // Stops the running job and joins its thread.
    ~ConversionJob();
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    // Starts converting source with options into output (by default the name the options
    // give it) on the job's thread. False (nothing starts) while a job runs and once the
    // job has been stopped for good.
    bool start(const std::string& source, const ConversionOptions& options, const std::string& output = {});
    // Stops the running job's child and ends the job with "Cancelled"; nothing when
    // none runs.
    void cancel();
    bool running() const;
    // At the program's end: no new job starts, the running one is cancelled (its child
    // stopped by the standard plan) and its thread joined.
    void stop_and_join();
    // The output the last job wrote; "" once a new job starts or when it wrote none.
    std::string saved_output() const;

    // The encoders fallbacks the job tries for codec, without the hardware encoders
    // that do not work here (checked now when nothing has asked yet).
    std::vector<std::string> encoders_to_try(const std::string& codec, bool gpu);

private:
    struct Conversion {
        std::string source;
        std::string output;
        ConversionOptions options;
        MediaInfo info;
        FrameRoute route = FrameRoute::repeat;  // how its frames are made, chosen once the source is read
    };

    // How the job ends: its end, and the phase and note the user reads.
    struct FinalReport {
        JobEnd end = JobEnd::failed;
        std::string phase;
        std::string note;
        bool disk_full = false;
    };

    void run(const std::string& source, const ConversionOptions& options, const std::string& output);
    // Frames repeated, dropped or blended by ffmpeg itself, in one run.
    void convert_direct(const Conversion& c);
    // In-between frames made here, streamed between two ffmpeg runs (engine/motion_stream.h).
    void convert_with_motion(const Conversion& c);
    // The AI route to 120 fps through the frame tool (engine/rife_path.cpp).
    void convert_with_frame_tool(const Conversion& c, const std::string& tool);

    // One encode with fallbacks, for every route: each encoder in turn (announced by a
    // report at percent with note) runs attempt into a hidden file beside the output,
    // until one leaves a whole output (about expected seconds long), which then replaces
    // the output. The report that ends the job either way.
    FinalReport encode_with_fallbacks(const Conversion& c, int percent, const std::string& note, double expected,
                                      const std::function<FfmpegRun(const std::string& encoder,
                                                                    const PendingOutput& pending)>& attempt);
    // Whether a run left a whole output in pending; else last_error_ says why. claimed:
    // the length the source's header states, for the note on a header that lied.
    bool output_whole(const FfmpegRun& run, const PendingOutput& pending, double expected, double claimed);
    // After an encode that wrote no whole output: true when its error output reports a
    // failed write (a full disk, say), which no other encoder can get round; then
    // last_error_ names the cause in the output's folder.
    bool write_failed(const std::string& out);
    bool disk_full_ = false;  // the last failed write found the disk full
    // c's output is in place: remembered, and the user hears its name, folder, size and
    // the route that made it.
    void output_saved(const Conversion& c);

    void report(int percent, const std::string& phase, const std::string& note);
    // The job's one final report, with the output when done and the time it took. The
    // job counts as ended from here on, so a start request made the moment the user
    // sees this report is accepted.
    void finish(const FinalReport& final);
    void fail(const std::string& note) { finish({JobEnd::failed, "Encode failed", note}); }

    const ToolPaths tools_;
    EngineEvents& events_;
    const CurrentSource& source_;
    HardwareEncoderCheck& hardware_;

    ChildSlot slot_;  // the job's children and its cancel flag
    mutable std::mutex mu_;  // guards the flags and saved_ below
    bool running_ = false;
    bool stopping_ = false;     // stopped for good: no new job
    unsigned long sequence_ = 0;  // which job running_ belongs to
    std::string saved_;
    std::mutex thread_mu_;  // serialises handing thread_ over
    std::thread thread_;
    // Written and read on the job's thread only.
    std::chrono::steady_clock::time_point started_at_;
    std::string last_error_;
    std::string last_error_output_;  // the end of the last encode's error output
    std::string length_note_;  // added to "Saved: ..." when the source's header lied about its length
};

}  // namespace ovri
