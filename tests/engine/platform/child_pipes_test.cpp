// Streaming through a child: raw frames written to ffmpeg's input and read back from its
// output, and how writes and reads end when the child stops.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/child_slot.h"
#include "engine/platform/process.h"
#include "tests/support/test_support.h"

using namespace ovri;

namespace {

constexpr std::size_t FRAME_BYTES = 64 * 48;  // one gray 64x48 picture

// ffmpeg taking gray 64x48 frames on its input; output_args say where they go.
std::shared_ptr<ChildProcess> start_ffmpeg(const std::vector<std::string>& output_args, StdoutMode out,
                                           std::size_t pipe_bytes = ChildSpec{}.stream_pipe_bytes,
                                           ChildSlot* slot = nullptr) {
    ChildSpec launch;
    launch.argv = {test::real_ffmpeg(), "-hide_banner", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray",
                   "-s", "64x48", "-r", "30", "-i", "pipe:0"};
    launch.argv.insert(launch.argv.end(), output_args.begin(), output_args.end());
    launch.in = StdinMode::Pipe;
    launch.out = out;
    launch.err = StderrMode::Tail;
    launch.stream_pipe_bytes = pipe_bytes;
    return slot ? slot->start(launch, immediate_stop_plan()) : start_child(launch);
}

const std::vector<std::string> TO_OUTPUT = {"-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"};
const std::vector<std::string> TO_NOTHING = {"-f", "null", "-"};

// Bytes that differ from frame to frame and within each, so a lost, doubled or
// reordered piece shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

// Writes data into a child's input in pieces on a thread of its own, then ends the
// input. Leaving the scope ends the input and joins the thread, so a failed test cannot
// leave the writer blocked.
class InputFeeder {
public:
    InputFeeder(std::shared_ptr<ChildProcess> child, std::string data, std::size_t piece)
        : child_(std::move(child)), data_(std::move(data)) {
        thread_ = std::thread([this, piece] {
            bool ok = true;
            for (std::size_t at = 0; ok && at < data_.size(); at += piece) {
                ok = child_->write_all(data_.data() + at, std::min(piece, data_.size() - at));
                if (at == 0) first_written_.set_value();
            }
            if (data_.empty()) first_written_.set_value();
            child_->close_input();
            result_.set_value(ok);
        });
    }
    ~InputFeeder() {
        child_->close_input();
        thread_.join();
    }

    void wait_first_write() { first_written_.get_future().wait(); }
    // Whether every byte went in.
    bool all_written() { return result_.get_future().get(); }

private:
    std::shared_ptr<ChildProcess> child_;
    std::string data_;
    std::promise<void> first_written_;
    std::promise<bool> result_;
    std::thread thread_;
};

// Reads a child's output until it ends, piece bytes at a time.
std::string read_all(ChildProcess& child, std::size_t piece) {
    std::string got;
    std::vector<char> buf(piece);
    while (const std::size_t n = child.read_bytes(buf.data(), buf.size())) got.append(buf.data(), n);
    return got;
}

class ChildPipes : public ::testing::Test {
protected:
#ifndef _WIN32
    // A SIGPIPE reaching the program would end it, as it does outside the tests.
    void SetUp() override { old_ = std::signal(SIGPIPE, SIG_DFL); }
    void TearDown() override {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "a SIGPIPE was left pending";
        std::signal(SIGPIPE, old_);
    }

private:
    void (*old_)(int) = SIG_DFL;
#endif
};

TEST_F(ChildPipes, FramesComeBackUnchangedAndInOrder) {
    const struct {
        std::size_t frames;
        std::size_t write_piece;
        std::size_t read_piece;
        std::size_t pipe_bytes;
    } table[] = {
        {1000, FRAME_BYTES, 64 * 1024, 1 << 20},  // 3 MB, a frame per write
        {1000, 100000, 1 << 20, 64 * 1024},       // writes across frames, small pipes
        {2, 1, 7, 4096},                          // the smallest pieces
    };
    for (const auto& r : table) {
        SCOPED_TRACE(testing::Message() << r.frames << " frames, writes of " << r.write_piece << ", reads of "
                                        << r.read_piece << ", pipes of " << r.pipe_bytes);
        auto child = start_ffmpeg(TO_OUTPUT, StdoutMode::Bytes, r.pipe_bytes);
        const std::string sent = pattern(r.frames * FRAME_BYTES);
        InputFeeder feeder(child, sent, r.write_piece);
        const std::string got = read_all(*child, r.read_piece);
        EXPECT_TRUE(feeder.all_written());
        EXPECT_EQ(child->wait(), 0) << child->stderr_tail();
        ASSERT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the bytes differ";
    }
}

TEST_F(ChildPipes, WritesFailOnceTheChildStopsReading) {
    enum class Stop { TakesTwoFrames, Cancelled, CancelledWhileOutputIsFull };
    const struct {
        const char* name;
        Stop stop;
    } table[] = {
        {"ffmpeg takes two frames and ends", Stop::TakesTwoFrames},
        {"the job is cancelled", Stop::Cancelled},
        {"cancelled while its unread output holds the writer", Stop::CancelledWhileOutputIsFull},
    };
    // Far more than ffmpeg and the pipe take in before it ends or blocks.
    const std::string lots = pattern(64 * 1024 * 1024);
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        ChildSlot slot;
        std::shared_ptr<ChildProcess> child;
        switch (r.stop) {
            case Stop::TakesTwoFrames:
                child = start_ffmpeg({"-frames:v", "2", "-f", "null", "-"}, StdoutMode::Discard);
                break;
            case Stop::Cancelled: child = start_ffmpeg(TO_NOTHING, StdoutMode::Discard, 1 << 20, &slot); break;
            case Stop::CancelledWhileOutputIsFull:
                child = start_ffmpeg(TO_OUTPUT, StdoutMode::Bytes, 64 * 1024, &slot);
                break;
        }
        InputFeeder feeder(child, lots, FRAME_BYTES);
        if (r.stop != Stop::TakesTwoFrames) {
            feeder.wait_first_write();
            slot.cancel();
        }
        EXPECT_FALSE(feeder.all_written());
        child->wait();
        EXPECT_FALSE(child->write_all("x", 1));
    }
}

TEST_F(ChildPipes, AWaitingReadEndsWhenTheChildIsStopped) {
    const struct {
        const char* name;
        const StopPlan* plan;
    } table[] = {
        {"killed", &immediate_stop_plan()},
        {"asked to stop, then killed", &standard_stop_plan()},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.name);
        ChildSlot slot;
        ChildSpec launch;
        launch.argv = {test::real_ffmpeg(), "-hide_banner", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray",
                       "-s", "64x48", "-i", "pipe:0", "-f", "rawvideo", "pipe:1"};
        launch.in = StdinMode::Pipe;  // nothing is written, so no output comes
        launch.out = StdoutMode::Bytes;
        auto child = slot.start(launch, *r.plan);
        std::promise<void> reading;
        auto read = std::async(std::launch::async, [&] {
            reading.set_value();
            char buf[4096];
            return child->read_bytes(buf, sizeof buf);
        });
        reading.get_future().wait();
        slot.cancel();
        EXPECT_EQ(read.get(), 0u);
        child->wait();
        char buf[16];
        EXPECT_EQ(child->read_bytes(buf, sizeof buf), 0u);
    }
}

TEST_F(ChildPipes, ClosingTheInputEndsOnlyThatChild) {
    // The second child starts while the first's input is open; had it inherited our
    // end of that pipe, the first would never see its input end.
    auto first = start_ffmpeg(TO_NOTHING, StdoutMode::Discard);
    auto second = start_ffmpeg(TO_NOTHING, StdoutMode::Discard);
    const std::string frames = pattern(5 * FRAME_BYTES);
    ASSERT_TRUE(first->write_all(frames.data(), frames.size()));
    ASSERT_TRUE(second->write_all(frames.data(), frames.size()));

    first->close_input();
    first->close_input();  // harmless twice
    const auto ended = first->communicate(std::chrono::seconds(60));
    ASSERT_TRUE(ended.has_value()) << "the first child never saw its input end";
    EXPECT_EQ(ended->exit_code, 0) << ended->err;
    EXPECT_FALSE(first->write_all(frames.data(), frames.size()));
    first->close_input();  // and after the exit
    EXPECT_FALSE(second->has_exited());

    second->close_input();
    EXPECT_EQ(second->wait(), 0) << second->stderr_tail();
}

TEST_F(ChildPipes, OtherModesRefuseStreaming) {
    ChildSpec launch;
    launch.argv = {test::real_ffmpeg(), "-hide_banner", "-version"};
    auto child = start_child(launch);
    char buf[16];
    EXPECT_THROW(child->read_bytes(buf, sizeof buf), std::logic_error);
    EXPECT_THROW(child->write_all(buf, sizeof buf), std::logic_error);
    EXPECT_NO_THROW(child->close_input());
    EXPECT_EQ(child->wait(), 0);
}

}  // namespace
