// The streaming route's threads: a reader takes the decoder's frames, prepares what the
// study needs of each frame alone (once for the two pairs it belongs to) and lays out
// the output frames in order; workers study each pair of neighbours once and make its
// in-between pictures; the calling thread writes every output frame, in order, to the
// encoder. A pair's study is queued before the pictures of the pair before it, so a
// worker seldom waits for a study another worker is still making.
#include "engine/motion_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/child_slot.h"
#include "engine/encoder_command.h"
#include "engine/engine_events.h"
#include "engine/frame_timing.h"
#include "engine/motion/in_between.h"
#include "engine/platform/process.h"
#include "engine/progress_gauge.h"
#include "engine/yuv4mpeg.h"

namespace ovri {
namespace {

constexpr double REPORT_INTERVAL_S = 0.12;

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Pair {
    std::shared_ptr<const Picture> a;
    std::shared_ptr<const Picture> b;
    // What the study needs of each frame alone, made once for the two pairs it belongs to.
    std::shared_ptr<const FrameStudy> a_prepared, b_prepared;
    std::unique_ptr<PairStudy> study;  // set once studied
};

// One output frame: a source frame as it is, or a picture to make between a pair.
struct OutputFrame {
    std::shared_ptr<const Picture> picture;  // set once ready
    std::shared_ptr<Pair> pair;              // until made
    double t = 0;
};

// A worker's task: study pair (index < 0), or make output frame index.
struct Task {
    std::shared_ptr<Pair> pair;
    long long index = -1;
};

class MotionStream {
public:
    MotionStream(ChildSlot& slot, EngineEvents& events, const InBetweenMaker& maker, const MotionStreamSetup& setup,
                 const PendingOutput* output)
        : slot_(slot), events_(events), maker_(maker), setup_(setup), output_(output) {}

    ~MotionStream() {
        try {
            stop_all();
        } catch (...) {
            // Stopping the tools never fails with the real ones; nothing may leave here.
        }
    }
    MotionStream(const MotionStream&) = delete;
    MotionStream& operator=(const MotionStream&) = delete;

    FfmpegRun run(MotionStreamCounts* counts);

private:
    void read_source();
    void work();
    void write_frames();
    // Queues the frames of one pair in order, waiting while too many are in flight.
    void release(std::vector<OutputFrame>& frames);
    void fail(std::exception_ptr e);
    void wake_all();  // with mu_ held: after a change every waiter may wait for (header, end, stop)
    // Ends the threads and the children, whatever state they are in.
    void stop_all();
    bool wait_for_room(std::unique_lock<std::mutex>& lock);

    ChildSlot& slot_;
    EngineEvents& events_;
    const InBetweenMaker& maker_;
    const MotionStreamSetup& setup_;
    const PendingOutput* output_;
    const std::size_t in_flight_limit_ = static_cast<std::size_t>(max_frames_in_flight(setup_.workers));

    std::shared_ptr<ChildProcess> decoder_;
    std::shared_ptr<ChildProcess> encoder_;
    std::thread reader_;
    std::vector<std::thread> workers_;

    // One condition per kind of waiter, so that a change wakes only the threads it concerns.
    std::mutex mu_;
    std::condition_variable task_added_;  // workers: a task queued, the source ended
    std::condition_variable study_done_;  // workers waiting for their pair's study
    std::condition_variable frame_done_;  // the writer: the header read, a frame ready, the source ended
    std::condition_variable room_;        // the reader: the writer took a frame
    std::optional<Yuv4mpegHeader> header_;
    std::deque<OutputFrame> frames_;  // in order; frames_.front() is output frame first_index_
    long long first_index_ = 0;
    std::deque<Task> tasks_;
    bool source_ended_ = false;
    bool stopping_ = false;
    bool encoder_gone_ = false;  // it stopped reading before it had every frame
    std::exception_ptr failure_;
    MotionStreamCounts counts_;
};

void MotionStream::fail(std::exception_ptr e) {
    std::lock_guard lock(mu_);
    if (!failure_) failure_ = e;
    stopping_ = true;
    wake_all();
}

void MotionStream::wake_all() {
    task_added_.notify_all();
    study_done_.notify_all();
    frame_done_.notify_all();
    room_.notify_all();
}

bool MotionStream::wait_for_room(std::unique_lock<std::mutex>& lock) {
    room_.wait(lock, [&] { return stopping_ || frames_.size() < in_flight_limit_; });
    return !stopping_;
}

void MotionStream::release(std::vector<OutputFrame>& frames) {
    std::unique_lock lock(mu_);
    for (auto& f : frames) {
        if (!wait_for_room(lock)) return;
        const long long index = first_index_ + static_cast<long long>(frames_.size());
        if (f.picture) {
            frame_done_.notify_one();
        } else {
            tasks_.push_back({f.pair, index});
            task_added_.notify_one();
        }
        frames_.push_back(std::move(f));
    }
    frames.clear();
}

void MotionStream::read_source() {
    try {
        Yuv4mpegReader reader(*decoder_);
        auto header = reader.read_header();
        {
            std::lock_guard lock(mu_);
            header_ = header;
            if (!header) source_ended_ = true;
            wake_all();
        }
        if (!header) return;
        const auto moment = [&](long long k) { return moment_of(k, header->rate_num, header->rate_den, setup_.target); };

        long long count = 0, next = 0;
        std::shared_ptr<const Picture> previous;
        std::shared_ptr<const FrameStudy> previous_prepared;
        std::vector<OutputFrame> held;  // the frames of the latest pair, queued after the next pair's study
        for (;;) {
            auto frame = std::make_shared<Picture>();
            if (!reader.read_frame(*frame)) break;
            const long long j = count++;
            std::shared_ptr<const FrameStudy> prepared;
            if (previous) {
                auto pair = std::make_shared<Pair>(Pair{previous, frame, nullptr, nullptr, nullptr});
                std::vector<OutputFrame> batch;
                bool study = false;
                for (FrameMoment m = moment(next); m.before <= j - 1; m = moment(++next)) {
                    if (m.t == 0) {
                        batch.push_back({previous, nullptr, 0});
                    } else {
                        batch.push_back({nullptr, pair, m.t});
                        study = true;
                    }
                }
                if (study) {
                    // Made here, while the workers study and make: each frame once.
                    if (!previous_prepared) previous_prepared = maker_.prepare(*previous);
                    prepared = maker_.prepare(*frame);
                    pair->a_prepared = previous_prepared;
                    pair->b_prepared = prepared;
                    std::lock_guard lock(mu_);
                    tasks_.push_back({pair, -1});
                    task_added_.notify_one();
                }
                release(held);
                held = std::move(batch);
            }
            previous = std::move(frame);
            previous_prepared = std::move(prepared);
            std::lock_guard lock(mu_);
            if (stopping_) return;
            counts_.source_frames = count;
        }
        release(held);
        // The last source frame stands until the stream's time is full.
        const long long total = output_frame_count(count, header->rate_num, header->rate_den, setup_.target);
        for (; next < total || (count > 0 && next == 0); ++next) held.push_back({previous, nullptr, 0});
        release(held);
        std::lock_guard lock(mu_);
        source_ended_ = true;
        wake_all();
    } catch (...) {
        fail(std::current_exception());
    }
}

void MotionStream::work() {
    try {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mu_);
                task_added_.wait(lock, [&] { return stopping_ || !tasks_.empty() || source_ended_; });
                if (stopping_ || tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            Pair& pair = *task.pair;
            if (task.index < 0) {
                auto study = maker_.study_prepared(*pair.a, pair.a_prepared.get(), *pair.b, pair.b_prepared.get());
                std::lock_guard lock(mu_);
                if (study->kind == PairKind::cut) ++counts_.cuts;
                if (study->kind == PairKind::blend) ++counts_.blended;
                pair.study = std::move(study);
                study_done_.notify_all();
                continue;
            }
            double t = 0;
            {
                std::unique_lock lock(mu_);
                study_done_.wait(lock, [&] { return stopping_ || pair.study; });
                if (stopping_) return;
                t = frames_[static_cast<std::size_t>(task.index - first_index_)].t;
            }
            std::shared_ptr<const Picture> made;
            if (pair.study->kind == PairKind::cut) {
                made = t < 0.5 ? pair.a : pair.b;  // never a picture across a cut, as repeat_nearer
            } else {
                auto picture = std::make_shared<Picture>(pair.a->width, pair.a->height);
                maker_.make(*pair.a, *pair.b, *pair.study, t, *picture);
                made = std::move(picture);
            }
            std::lock_guard lock(mu_);
            auto& frame = frames_[static_cast<std::size_t>(task.index - first_index_)];
            frame.picture = std::move(made);
            frame.pair.reset();
            frame_done_.notify_one();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void MotionStream::write_frames() {
    std::unique_lock lock(mu_);
    frame_done_.wait(lock, [&] { return stopping_ || header_ || source_ended_; });
    if (stopping_ || !header_) return;
    Yuv4mpegHeader out = *header_;
    out.rate_num = setup_.target;
    out.rate_den = 1;
    lock.unlock();
    const std::string head = yuv4mpeg_header_line(out);
    if (!encoder_->write_all(head.data(), head.size())) {
        lock.lock();
        encoder_gone_ = true;
        return;
    }

    std::optional<double> last_report;
    long long written = 0;
    const auto& b = setup_.band;
    ProgressGauge gauge(b.duration, b.source_bytes);
    for (;;) {
        lock.lock();
        frame_done_.wait(lock, [&] {
            return stopping_ || (!frames_.empty() && frames_.front().picture) || (source_ended_ && frames_.empty());
        });
        if (stopping_ || frames_.empty()) return;
        std::shared_ptr<const Picture> picture = std::move(frames_.front().picture);
        frames_.pop_front();
        ++first_index_;
        room_.notify_one();
        lock.unlock();

        if (!write_yuv4mpeg_frame(*encoder_, *picture)) {
            lock.lock();
            encoder_gone_ = true;
            return;
        }
        ++written;
        const double now = now_s();
        if (!last_report || now - *last_report >= REPORT_INTERVAL_S) {
            last_report = now;
            const double seconds = static_cast<double>(written) / setup_.target;
            // The decoder reads the source; what it has read tells where a wrong length does not.
            const double share = gauge.share(seconds, b.source_bytes ? decoder_->bytes_read() : std::nullopt);
            events_.progress({progress_in_band(share, b.lo, b.hi), true, b.phase, b.note});
        }
        lock.lock();
        counts_.written_frames = written;
        lock.unlock();
    }
}

void MotionStream::stop_all() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        wake_all();
    }
    // A reader blocked on the decoder's pipe returns once the decoder is gone.
    if (decoder_ && !decoder_->has_exited()) decoder_->kill();
    if (encoder_) encoder_->close_input();
    if (reader_.joinable()) reader_.join();
    for (auto& w : workers_) {
        if (w.joinable()) w.join();
    }
    workers_.clear();
    if (encoder_ && !encoder_->has_exited()) encoder_->kill();
    if (decoder_) decoder_->wait();
    if (encoder_) encoder_->wait();
}

FfmpegRun MotionStream::run(MotionStreamCounts* counts) {
    ChildSpec decode;
    decode.argv = setup_.decoder;
    decode.out = StdoutMode::Bytes;
    decode.err = StderrMode::Tail;
    // Neither child has anything worth finishing once the job is cancelled.
    decoder_ = slot_.start(decode, immediate_stop_plan());
    ChildSpec encode;
    encode.argv = setup_.encoder;
    encode.in = StdinMode::Pipe;
    encode.out = StdoutMode::Discard;
    encode.err = StderrMode::Tail;
    encoder_ = slot_.start(encode, immediate_stop_plan());

    reader_ = std::thread([this] { read_source(); });
    const int workers = setup_.workers > 0 ? setup_.workers : motion_workers();
    // The workers already fill the cores; the flow's own thread pool would only compete.
    set_flow_threads(1);
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });

    write_frames();
    bool encoder_gone = false, stopped = false;
    {
        std::lock_guard lock(mu_);
        encoder_gone = encoder_gone_;
        stopped = stopping_;
        if (!stopping_ && !encoder_gone_) {
            // Every frame went out: the encoder may finish the file.
            encoder_->close_input();
        } else if (!encoder_gone_) {
            encoder_->kill();  // a failure here: what it wrote goes anyway
        }
    }
    // An encoder that stopped early leaves the decoder nobody to write to. After a failure
    // here the decoder may be ending by itself (its frames broke off because it failed):
    // then its own error is the one to tell, so it gets a moment first.
    bool decoder_stopped_here = false;
    if (!decoder_->has_exited() && (encoder_gone || stopped)) {
        if (!encoder_gone) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!decoder_->has_exited() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (!decoder_->has_exited()) {
            decoder_->kill();
            decoder_stopped_here = true;
        }
    }
    const int encoder_code = encoder_->wait();
    const int decoder_code = decoder_->wait();
    stop_all();

    slot_.throw_if_cancelled();
    if (counts) *counts = counts_;
    // The encoder's own failure tells more than the decoder it took down with it, and a
    // decoder that failed by itself more than the broken-off frames it left.
    if (!encoder_gone && decoder_code != 0 && !decoder_stopped_here) {
        return conclude_run(slot_, *decoder_, decoder_code, setup_.decoder, nullptr);
    }
    if (!encoder_gone && failure_) std::rethrow_exception(failure_);
    FfmpegRun run = conclude_run(slot_, *encoder_, encoder_code, setup_.encoder, output_);
    if (run.ok && counts_.written_frames == 0) {
        run.ok = false;
        run.error = "No video frames could be read from the source";
    }
    // The decoder ended by itself and every frame went out: the source was read to its end.
    if (run.ok && decoder_code == 0 && !decoder_stopped_here) {
        run.input_seconds = static_cast<double>(counts_.written_frames) / setup_.target;
    }
    return run;
}

}  // namespace

int motion_workers() { return std::min(thread_count(), MAX_MOTION_WORKERS); }

int max_frames_in_flight(int workers) { return 2 * (workers > 0 ? workers : motion_workers()) + 4; }

FfmpegRun run_motion_stream(ChildSlot& slot, EngineEvents& events, const InBetweenMaker& maker,
                            const MotionStreamSetup& setup, const PendingOutput* output, MotionStreamCounts* counts) {
    MotionStream stream(slot, events, maker, setup, output);
    return stream.run(counts);
}

}  // namespace ovri
