// A header's stated length against where the streams really end: the parser of the
// end query, real files of each container with a header that lies and one that does
// not, and a job's progress on a lying file.
#include "engine/stream_end.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/hardware_encoders.h"
#include "engine/media_info.h"
#include "tests/support/event_recorder.h"
#include "tests/support/lying_header.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ovri;
using nlohmann::json;

namespace {

json packet(const char* type, const char* pts, const char* dts = nullptr, const char* duration = "0.033333") {
    json p{{"codec_type", type}};
    if (pts) p["pts_time"] = pts;
    if (dts) p["dts_time"] = dts;
    if (duration) p["duration_time"] = duration;
    return p;
}

std::string packets(const std::vector<json>& list) { return json{{"packets", list}}.dump(); }

TEST(StreamEndFrom, Answers) {
    std::vector<json> too_many(STREAM_END_PACKETS, packet("video", "1.0"));
    struct Row {
        const char* what;
        std::string answer;
        double start;
        std::optional<double> end;
    };
    const Row rows[] = {
        {"video and sound", packets({packet("video", "3.9", "3.8"), packet("audio", "3.98", "3.98", "0.023")}), 0,
         4.003},
        // Pictures come in decoding order: the last one listed is not the last shown.
        {"reordered pictures", packets({packet("video", "4.0"), packet("video", "3.9")}), 0, 4.033333},
        {"from the file's first moment", packets({packet("video", "5.4", "5.4", "0.1")}), 1.4, 4.1},
        {"no presentation time", packets({packet("video", nullptr, "2.0", "0.5")}), 0, 2.5},
        {"no duration", packets({packet("video", "2.0", nullptr, nullptr)}), 0, 2.0},
        {"subtitles last longer", packets({packet("video", "2.0"), packet("subtitle", "1.0", "1.0", "60")}), 0,
         2.033333},
        {"no packets", packets({}), 0, std::nullopt},
        {"stopped at the limit", packets(too_many), 0, std::nullopt},
        {"no times at all", packets({packet("video", nullptr, nullptr)}), 0, std::nullopt},
        {"not JSON", "Could not seek", 0, std::nullopt},
        {"no packet list", "{}", 0, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto end = stream_end_from(r.answer, r.start);
        ASSERT_EQ(end.has_value(), r.end.has_value()) << r.what;
        if (end) {
            EXPECT_NEAR(*end, *r.end, 1e-6) << r.what;
        }
    }
}

TEST(ClaimPlainlyWrong, OnlyBeyondWhatAnOutputCheckAllows) {
    struct Row {
        double claimed, read;
        bool wrong;
    };
    const Row rows[] = {{600, 4, true}, {1, 4, true},     {4.0, 4.4, false}, {4.4, 4.0, false},
                        {100, 98.5, false}, {100, 97.5, true}, {0, 4, false},    {4, 0, false}};
    for (const auto& r : rows) EXPECT_EQ(claim_plainly_wrong(r.claimed, r.read), r.wrong) << r.claimed << " vs " << r.read;
}

// A four-second clip in a container, with a sound track.
struct Container {
    const char* ext;
    std::vector<std::string> codecs;
};
const Container CONTAINERS[] = {
    {".mkv", {"-c:v", "libx264", "-c:a", "aac"}},
    {".avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
    {".mp4", {"-c:v", "libx264", "-c:a", "aac"}},
    {".ts", {"-c:v", "libx264", "-c:a", "aac"}},
};

class StatedLength : public ::testing::Test {
protected:
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    ToolPaths tools = test::real_tools();

    fs::path make(const std::string& stem, const Container& c, double seconds = 4) {
        const fs::path file = dir / (stem + c.ext);
        std::vector<std::string> argv{test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=30", "-f", "lavfi", "-i", "sine", "-t",
                                      std::to_string(seconds)};
        argv.insert(argv.end(), c.codecs.begin(), c.codecs.end());
        argv.push_back(file.string());
        const auto made = test::run_tool(argv);
        EXPECT_TRUE(made.ok) << made.output;
        return file;
    }
};

TEST_F(StatedLength, AnHonestFileKeepsTheLengthItStates) {
    for (const auto& c : CONTAINERS) {
        const fs::path file = make("honest", c);
        const double stated = std::stod(test::probe_json(file)["format"].value("duration", "0"));
        const MediaInfo info = probe_media(tools.ffprobe, file.string());
        EXPECT_EQ(info.duration, stated) << c.ext;
        EXPECT_EQ(info.header_duration, 0) << c.ext;
    }
}

// Ten minutes claimed for four seconds, and one second claimed for four: the length is
// where the streams end, and the claim is kept for the log and the note. (An AVI's sound
// track states its own length, so it cannot claim less than it holds; an MPEG-TS file's
// length comes from its packets' times, not a header.)
TEST_F(StatedLength, ALyingHeaderGivesWayToWhereTheStreamsEnd) {
    struct Row {
        const Container& container;
        double claim;
        // Newer ffprobe builds measure an MP4 by its sample tables, not its movie header:
        // the lie does not reach them, and there is nothing to correct.
        bool claim_may_go_unread;
    };
    const Row rows[] = {{CONTAINERS[0], 600, false}, {CONTAINERS[0], 1, false}, {CONTAINERS[1], 600, false},
                        {CONTAINERS[2], 600, true},  {CONTAINERS[2], 1, true}};
    for (const auto& r : rows) {
        const char* ext = r.container.ext;
        const fs::path file = make("lying", r.container);
        test::claim_length(file, r.claim);
        const double stated = std::stod(test::probe_json(file)["format"].value("duration", "0"));
        const MediaInfo info = probe_media(tools.ffprobe, file.string());
        EXPECT_NEAR(info.duration, 4, 0.1) << ext << " claiming " << r.claim;
        if (r.claim_may_go_unread && std::abs(stated - r.claim) > 0.1) {
            EXPECT_NEAR(stated, 4, 0.1) << ext;
            EXPECT_EQ(info.header_duration, 0) << ext << " claiming " << r.claim;
            continue;
        }
        EXPECT_NEAR(stated, r.claim, 0.1) << ext << " does not claim " << r.claim;
        EXPECT_NEAR(info.header_duration, r.claim, 0.1) << ext << " claiming " << r.claim;
    }
}

// The job measures progress against the length read, so a one-second file whose header
// claims ten minutes comes near the end of its progress at its end (its sound track
// lasts a little longer than its pictures) instead of stopping near 5 %.
TEST_F(StatedLength, ProgressOnALyingFileReachesItsEnd) {
    for (const auto& c : CONTAINERS) {
        if (std::string(c.ext) == ".ts") continue;
        const fs::path file = make("lying", c, 1);
        test::claim_length(file, 600);
        ToolPaths run_tools = tools;
        // The encode makes one second of output, then waits until cancelled; the look at
        // how the source is scanned runs for real.
        run_tools.ffmpeg = test::install_standin("ffmpeg", dir / (std::string("tool") + c.ext),
                                                 "if_args=-progress\nprogress=1\nhang=1\nend\nexec=" +
                                                     test::real_ffmpeg())
                               .string();
        test::EventRecorder events;
        CurrentSource current(tools.ffprobe);
        current.set(file.string());
        HardwareEncoderCheck hardware;
        ConversionJob job(run_tools, events, current, hardware);
        ConversionOptions options;
        options.smooth = false;
        options.gpu = false;
        ASSERT_TRUE(job.start(file.string(), options)) << c.ext;
        EXPECT_TRUE(events.wait_for_report([](const test::Report& r) { return r.phase == "Encoding" && r.percent > 5; }))
            << c.ext;
        job.cancel();
        ASSERT_TRUE(events.wait_for_ends(1)) << c.ext;
        job.stop_and_join();
        double furthest = 0;
        for (const auto& r : events.reports()) {
            if (r.phase == "Encoding") furthest = std::max(furthest, r.percent);
        }
        EXPECT_GT(furthest, 90) << c.ext;
    }
}

}  // namespace
