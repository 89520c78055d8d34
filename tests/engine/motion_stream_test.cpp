// The streaming route's pipeline through the process seam: scripted decoder and encoder
// children and a maker whose pictures say which moment they show. Order, cuts, cancel
// at each stage, and tools that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/child_slot.h"
#include "engine/engine_events.h"
#include "engine/motion/in_between.h"
#include "engine/motion_stream.h"
#include "engine/yuv4mpeg.h"
#include "tests/support/test_support.h"

using namespace ovri;

namespace {

// Both sides are even because 4:2:0 halves them for colour: 24 bytes of brightness and twice 6 of
// colour make 36 bytes a picture.
constexpr int W = 6, H = 4;  // small frames; every byte of a frame holds one value

// Something to wait on until the test lets go, or the child is stopped.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    // A gate does not hold anybody until a test closes it, which has to happen before the run
    // starts.
    bool open = true;
    // Stays true after the first arrival, so wait_reached() also returns when the arrival came
    // before the wait.
    bool reached = false;
    void close() {
        std::lock_guard lock(mu);
        open = false;
    }
    void let_go() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
    // Blocks while closed and the stop flag is down.
    void pass(const std::atomic<bool>& stopped) {
        std::unique_lock lock(mu);
        reached = true;
        cv.notify_all();
        // The stop flag is looked at only on a wake-up, and raising it does not notify this
        // condition. After stopping a child that waits here, the test has to call let_go() to wake
        // it.
        cv.wait(lock, [&] { return open || stopped.load(); });
    }
    void wait_reached() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return reached; });
    }
};

class ScriptedChild : public ChildProcess {
public:
    bool read_line(std::string&) override { return false; }
    std::optional<Output> communicate(std::optional<std::chrono::milliseconds>) override { return std::nullopt; }
    bool has_exited() override { return exited(); }
    // Blocks until end() has run, so a child that is neither finished by its script nor stopped
    // keeps the caller waiting, as a real process would.
    int wait() override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return exited_; });
        return code_;
    }
    std::optional<int> terminating_signal() override { return std::nullopt; }
    std::string stderr_tail() override { return error_output; }
    void terminate() override { stop(); }
    void kill() override { stop(); }

    // Has to be filled in before the child ends, because the pipeline may read it as soon as
    // wait() returns.
    std::string error_output;
    // Raised by terminate() and kill() alone, which lets a test tell a child that was stopped from
    // one that ended by itself.
    std::atomic<bool> stopped{false};

protected:
    // The first end wins: stopping a child that has already exited leaves its exit code as it was.
    void end(int code) {
        std::lock_guard lock(mu_);
        if (exited_) return;
        exited_ = true;
        code_ = code;
        cv_.notify_all();
    }
    bool exited() {
        std::lock_guard lock(mu_);
        return exited_;
    }
    virtual void stop() {
        stopped = true;
        // 137 is 128 + 9, the code a shell reports for a process ended by SIGKILL.
        end(137);
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool exited_ = false;
    int code_ = 0;
};

// Writes a header and frames of the given values; may hold at a gate before a frame.
class Decoder final : public ScriptedChild {
public:
    // cut: bytes left off the end, as when the tool fails in the middle of a frame.
    Decoder(const std::vector<int>& values, std::string rate, int exit_code, Gate* gate = nullptr, int gate_at = 0,
            std::size_t cut = 0)
        : exit_code_(exit_code), gate_(gate), gate_at_(gate_at) {
        bytes_ = "YUV4MPEG2 W" + std::to_string(W) + " H" + std::to_string(H) + " F" + rate + " Ip A1:1 C420jpeg\n";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (gate && static_cast<int>(i) == gate_at) gate_offset_ = bytes_.size();
            bytes_ += "FRAME\n" + std::string(Picture::size_for(W, H), static_cast<char>(values[i]));
        }
        bytes_.resize(bytes_.size() - cut);
    }
    // Whole frames handed out so far.
    std::size_t frames_read() const {
        const std::size_t header = bytes_.find('\n') + 1;
        const std::size_t at = at_;
        return at <= header ? 0 : (at - header) / (6 + Picture::size_for(W, H));
    }
    std::size_t read_bytes(void* buf, std::size_t n) override {
        if (stopped) return 0;
        if (gate_ && at_ == gate_offset_) gate_->pass(stopped);
        if (stopped) return 0;
        std::size_t take = std::min({n, bytes_.size() - at_, std::size_t{50}});
        if (gate_ && at_ < gate_offset_) take = std::min(take, gate_offset_ - at_);
        std::memcpy(buf, bytes_.data() + at_, take);
        at_ += take;
        if (take == 0) end(exit_code_);
        return take;
    }

private:
    std::string bytes_;
    std::atomic<std::size_t> at_{0};  // written by the stream's reader, read by a test's thread
    int exit_code_;
    Gate* gate_;
    int gate_at_;
    // Stays at npos when no gate is given or its frame does not exist, and no read position equals
    // that.
    std::size_t gate_offset_ = std::string::npos;
};

// Takes frames; may stop reading after some, or hold at a gate before a frame.
class Encoder final : public ScriptedChild {
public:
    // -1 takes frames without limit; any other number is how many are accepted before the encoder
    // fails.
    explicit Encoder(int take_frames = -1, Gate* gate = nullptr, int gate_at = 0)
        : take_frames_(take_frames), gate_(gate), gate_at_(gate_at) {}
    bool write_all(const void* data, std::size_t n) override {
        if (stopped || exited()) return false;
        const std::string chunk(static_cast<const char*>(data), n);
        // Frames are counted by their marker, which works only while the pipeline writes the
        // marker in a call of its own.
        if (chunk == "FRAME\n") {
            if (gate_ && frames_ == gate_at_) gate_->pass(stopped);
            if (take_frames_ >= 0 && frames_ == take_frames_) {
                // The message is set before end(), so whoever is woken by the exit finds it there.
                error_output = "Error while encoding: out of cheese\nConversion failed!\n";
                end(1);
                return false;
            }
            ++frames_;
        }
        std::lock_guard lock(mu_);
        received_ += chunk;
        return !stopped;
    }
    // Closing the input is the encoder's normal finish with code 0; after a stop it changes
    // nothing, since the first end counts.
    void close_input() override { end(0); }

    // The header line, and each frame's first byte.
    std::pair<std::string, std::vector<int>> received() {
        std::lock_guard lock(mu_);
        std::pair<std::string, std::vector<int>> r;
        const auto eol = received_.find('\n');
        r.first = received_.substr(0, eol);
        // Six bytes for the marker "FRAME\n" and then the picture; a frame that was only partly
        // written is not listed.
        const std::size_t frame = 6 + Picture::size_for(W, H);
        for (std::size_t at = eol + 1; at + frame <= received_.size(); at += frame) {
            // Without the unsigned cast a value above 127, such as 210, could come out negative.
            r.second.push_back(static_cast<unsigned char>(received_[at + 6]));
        }
        return r;
    }

private:
    std::mutex mu_;
    std::string received_;
    int frames_ = 0;
    int take_frames_;
    Gate* gate_;
    int gate_at_;
};

// Hands out children the test has prepared, chosen by the first word of the command line. The test
// keeps its own pointers and can inspect both after the run; as a child ends only once, each run
// needs new ones.
class Runner final : public ProcessRunner {
public:
    std::shared_ptr<Decoder> decoder;
    std::shared_ptr<Encoder> encoder;
    std::shared_ptr<ChildProcess> start(const ChildSpec& launch) override {
        if (launch.argv.at(0) == "decoder") return decoder;
        return encoder;
    }
};

// Pictures hold a + t * (b - a); a jump of more than 100 between neighbours is a cut.
class CountingMaker final : public InBetweenMaker {
public:
    Gate* gate = nullptr;
    std::unique_ptr<PairStudy> study(const Picture& a, const Picture& b) const override {
        auto s = std::make_unique<PairStudy>();
        s->kind = std::abs(a.bytes[0] - b.bytes[0]) > 100 ? PairKind::cut : PairKind::motion;
        return s;
    }
    mutable std::atomic<int> made{0};
    void make(const Picture& a, const Picture& b, const PairStudy&, double t, Picture& out) const override {
        static const std::atomic<bool> never{false};
        ++made;
        if (gate) gate->pass(never);
        std::fill(out.bytes.begin(), out.bytes.end(),
                  static_cast<std::uint8_t>(std::lround(a.bytes[0] + t * (b.bytes[0] - a.bytes[0]))));
    }
};

class Events final : public EngineEvents {
public:
    // Atomic because reports may come from a thread of the pipeline while the test reads them.
    std::atomic<int> reports{0};
    std::atomic<double> last{0};
    void progress(const JobProgress& r) override {
        ++reports;
        last = r.percent;
    }
    void job_ended(const JobOutcome&) override {}
    void output_saved(const SavedOutput&) override {}
    void source_chosen(const std::string&) override {}
    void source_read(const SourceSummary&) override {}
    void preview_ready(const std::vector<std::filesystem::path>&) override {}
    void notice(const std::string&) override {}
};

MotionStreamSetup setup_for(int target, double seconds) {
    MotionStreamSetup s;
    s.decoder = {"decoder"};
    s.encoder = {"encoder"};
    s.target = target;
    // The given seconds are mapped to the range from 5 to 99 percent, the bounds the progress test
    // checks.
    s.band = {seconds, "Encoding", "", 5, 99};
    // With two workers pictures can be finished out of order, so the tests also show that they are
    // written in order.
    s.workers = 2;
    return s;
}

struct StreamTest : ::testing::Test {
    test::ScopedTmpdir tmp;  // the run's error files land here
    Runner runner;
    // Built from the runner, which therefore has to be declared before it.
    ChildSlot slot{runner};
    CountingMaker maker;
    Events events;
};

}  // namespace

// The output covers the source's length: three frames at 30 fps are 0.1 s, so 12 pictures at 120.
// From 24 to 60, picture 3 lies at 3 * 24 / 60 = 1.2 source frames and shows 50 + 0.2 * 50 = 60.
// In the cut row, the moment exactly halfway between 10 and 210 takes the later frame.
TEST_F(StreamTest, FramesGoOutInOrderWithTheInBetweenPicturesAtTheirMoments) {
    struct Case {
        std::vector<int> values;
        std::string rate;
        int target;
        std::vector<int> expected;
    } cases[] = {
        // 30 -> 120: three pictures between neighbours; the last frame stands until the time is full.
        {{0, 40, 80}, "30:1", 120, {0, 10, 20, 30, 40, 50, 60, 70, 80, 80, 80, 80}},
        {{0, 40, 80}, "30:1", 60, {0, 20, 40, 60, 80, 80}},
        // 24 -> 60: moments 0, 0.4, 0.8, 0.2, 0.6 repeat every two source frames.
        {{0, 50, 100, 150}, "24:1", 60, {0, 20, 40, 60, 80, 100, 120, 140, 150, 150}},
        // A cut (a jump of 200) repeats the nearer frame instead of a picture across it.
        {{0, 10, 210, 220}, "30:1", 60, {0, 5, 10, 210, 210, 215, 220, 220}},
        {{7}, "30:1", 120, {7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        runner.decoder = std::make_shared<Decoder>(c.values, c.rate, 0);
        runner.encoder = std::make_shared<Encoder>();
        // The slot is used again for each case, so it is reset before the new children are started
        // in it.
        slot.reset();
        MotionStreamCounts counts;
        const FfmpegRun run = run_motion_stream(slot, events, maker, setup_for(c.target, 1), nullptr, &counts);
        EXPECT_TRUE(run.ok) << run.error;
        const auto [header, frames] = runner.encoder->received();
        // Only the rate changes in the header; size, pixel shape and colour format are passed on
        // from the decoder.
        EXPECT_EQ(header, "YUV4MPEG2 W6 H4 F" + std::to_string(c.target) + ":1 Ip A1:1 C420jpeg");
        EXPECT_EQ(frames, c.expected) << c.rate << " -> " << c.target;
        // Repeated and in-between pictures count as written, not as source frames: the
        // single-frame case gives 1 and 4.
        EXPECT_EQ(counts.source_frames, static_cast<long long>(c.values.size()));
        EXPECT_EQ(counts.written_frames, static_cast<long long>(c.expected.size()));
    }
}

TEST_F(StreamTest, ProgressCoversTheWholeRun) {
    // 60 frames at 30 fps last the 2.0 seconds given to the progress band, so the percentage can
    // run through its whole range.
    std::vector<int> values(60);
    for (int i = 0; i < 60; ++i) values[i] = i;
    runner.decoder = std::make_shared<Decoder>(values, "30:1", 0);
    runner.encoder = std::make_shared<Encoder>();
    const FfmpegRun run = run_motion_stream(slot, events, maker, setup_for(120, 2.0));
    ASSERT_TRUE(run.ok);
    EXPECT_GE(events.reports.load(), 1);
    EXPECT_GE(events.last.load(), 5.0);
    EXPECT_LE(events.last.load(), 99.0);
}

TEST_F(StreamTest, AnEncoderThatStopsReadingFailsTheRunWithItsOwnError) {
    std::vector<int> values(30, 9);
    runner.decoder = std::make_shared<Decoder>(values, "30:1", 0);
    // The encoder gives up at the sixth of about 120 pictures, while many are still to come.
    runner.encoder = std::make_shared<Encoder>(5);
    const FfmpegRun run = run_motion_stream(slot, events, maker, setup_for(120, 1));
    EXPECT_FALSE(run.ok);
    // The reason has to be the encoder's own words and not merely that a write failed.
    EXPECT_NE(run.error.find("out of cheese"), std::string::npos) << run.error;
    EXPECT_TRUE(runner.decoder->stopped) << "the decoder is stopped once nobody takes its frames";
}

TEST_F(StreamTest, ADecoderThatFailsFailsTheRunWithItsError) {
    // Whole frames, or frames broken off in the middle: the decoder's own reason is told.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}}) {
        // A cut of 5 leaves 31 of the last picture's 36 bytes, so the reader meets a broken frame
        // before it learns of exit code 1.
        runner.decoder = std::make_shared<Decoder>(std::vector<int>{1, 2, 3}, "30:1", 1, nullptr, 0, cut);
        runner.decoder->error_output = "clip.mp4: Invalid data found when processing input\n";
        runner.encoder = std::make_shared<Encoder>();
        slot.reset();
        const FfmpegRun run = run_motion_stream(slot, events, maker, setup_for(60, 1));
        EXPECT_FALSE(run.ok) << cut;
        EXPECT_NE(run.error.find("Invalid data"), std::string::npos) << cut << ": " << run.error;
    }
}

TEST_F(StreamTest, ASourceWithoutFramesIsNoSuccess) {
    // Both tools end with code 0 and the header is valid, so the missing frames alone must make
    // the run fail.
    runner.decoder = std::make_shared<Decoder>(std::vector<int>{}, "30:1", 0);
    runner.encoder = std::make_shared<Encoder>();
    const FfmpegRun run = run_motion_stream(slot, events, maker, setup_for(60, 1));
    EXPECT_FALSE(run.ok);
}

TEST_F(StreamTest, CancelEndsTheRunAtEachStage) {
    enum Stage { reading, making, writing };
    for (Stage stage : {reading, making, writing}) {
        Gate gate;
        gate.close();
        std::vector<int> values(40, 3);
        // Frame 20 of 40 holds the decoder and picture 30 the encoder, so each is well into its
        // work when the cancel comes.
        runner.decoder = std::make_shared<Decoder>(values, "30:1", 0, stage == reading ? &gate : nullptr, 20);
        runner.encoder = std::make_shared<Encoder>(-1, stage == writing ? &gate : nullptr, 30);
        maker.gate = stage == making ? &gate : nullptr;
        slot.reset();
        // The run blocks this thread, so the cancel needs one of its own.
        std::thread cancel([&] {
            // Waits until the stage has been reached; a cancel sent earlier could come before the
            // run has started and would test something else.
            gate.wait_reached();
            slot.cancel();
            gate.let_go();  // a picture being made finishes; the stream must still stop
        });
        // A cancel is thrown and not returned as a failed run, so callers can tell it from an
        // error.
        EXPECT_THROW(run_motion_stream(slot, events, maker, setup_for(120, 1)), JobCancelled) << stage;
        // Joined before the gate goes out of scope, because the thread still uses it.
        cancel.join();
        EXPECT_TRUE(runner.decoder->has_exited()) << stage;
        EXPECT_TRUE(runner.encoder->has_exited()) << stage;
        // The maker outlives this pass's gate, so its pointer must not be left behind.
        maker.gate = nullptr;
    }
}

// However long the source and however many cores, an encoder that stops taking frames
// holds the stream to its few pictures in flight: the decoder is not read on.
TEST_F(StreamTest, AnEncoderThatHoldsStopsTheStreamAtItsPicturesInFlight) {
    Gate gate;
    gate.close();
    std::vector<int> values(2000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i % 50);
    runner.decoder = std::make_shared<Decoder>(values, "30:1", 0);
    runner.encoder = std::make_shared<Encoder>(-1, &gate, 0);
    MotionStreamSetup setup = setup_for(60, 1);
    setup.workers = 0;  // as the job runs it: one per core, up to the most
    const int limit = max_frames_in_flight(0);
    ASSERT_LE(limit, 2 * MAX_MOTION_WORKERS + 4);
    std::thread held([&] {
        gate.wait_reached();
        // Time for a stream without a bound to read on; this one fills up and waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(maker.made.load(), limit);
        // The frames in flight lie between at most limit + 1 source frames; the reader
        // holds the latest pair's and is reading the next.
        EXPECT_LE(runner.decoder->frames_read(), static_cast<std::size_t>(limit + 4));
        slot.cancel();
        gate.let_go();
    });
    EXPECT_THROW(run_motion_stream(slot, events, maker, setup), JobCancelled);
    held.join();
}

TEST_F(StreamTest, AFailingMakerFailsTheRunAndStopsTheTools) {
    class Broken final : public InBetweenMaker {
    public:
        std::unique_ptr<PairStudy> study(const Picture&, const Picture&) const override {
            throw std::runtime_error("Out of memory for the motion study");
        }
        void make(const Picture&, const Picture&, const PairStudy&, double, Picture&) const override {}
    } broken;
    runner.decoder = std::make_shared<Decoder>(std::vector<int>(50, 1), "30:1", 0);
    runner.encoder = std::make_shared<Encoder>();
    // The exception may start in a worker, but it has to reach the caller of the run.
    EXPECT_THROW(run_motion_stream(slot, events, broken, setup_for(120, 1)), std::runtime_error);
    // Stopped, not given the end of its input: closing the input would let the encoder end with
    // code 0 as if the file were complete.
    EXPECT_TRUE(runner.encoder->stopped) << "a failed stream's half-made file is not finished";
}
