// Which sound track goes into the output and whether it is copied as it is: chosen by
// the user, else the source's default, on every route.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/conversion_job.h"
#include "engine/current_source.h"
#include "engine/sound_choice.h"
#include "tests/support/event_recorder.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ovri {
namespace {

MediaInfo with_tracks(std::vector<SoundTrack> tracks) {
    MediaInfo info;
    info.has_audio = !tracks.empty();
    info.sound_tracks = std::move(tracks);
    return info;
}

TEST(SoundChoice, TheChosenTrackElseTheDefaultCopiedOnlyWhereMp4TakesIt) {
    const SoundTrack mp3{"mp3", 1}, ac3_default{"ac3", 6, "fra", "", true}, dts{"dts", 6}, opus{"opus", 2};
    struct Case {
        std::vector<SoundTrack> tracks;
        bool keep;
        int asked;
        int track;
        bool copy;
    };
    const Case cases[] = {
        {{mp3, ac3_default}, false, -1, 1, false},  // the marked default, encoded
        {{mp3, ac3_default}, true, -1, 1, true},    // ... or kept
        {{mp3, ac3_default}, true, 0, 0, true},     // the user's choice
        {{mp3, ac3_default}, true, 2, 1, true},     // a choice past the end: the default
        {{mp3, dts}, true, 1, 1, false},            // DTS is not for MP4: AAC
        {{opus}, true, -1, 0, false},
        {{mp3, dts}, false, -1, 0, false},          // none marked: the first
        {{}, true, -1, 0, false},                   // no sound at all
    };
    for (const auto& c : cases) {
        ConversionOptions options;
        options.keep_sound = c.keep;
        options.sound_track = c.asked;
        const SoundChoice choice = sound_choice(with_tracks(c.tracks), options);
        EXPECT_EQ(choice.track, c.track) << c.tracks.size() << " tracks, asked " << c.asked;
        EXPECT_EQ(choice.copy, c.copy) << c.tracks.size() << " tracks, asked " << c.asked;
    }
}

TEST(SoundChoice, TracksAreLabelledAsPeopleKnowThem) {
    const std::pair<SoundTrack, std::string> cases[] = {
        {{"ac3", 6, "fra", "Director's commentary"}, "fra \u00b7 AC-3 5.1 \u00b7 Director's commentary"},
        {{"aac", 2, "und"}, "AAC stereo"},
        {{"mp3", 1}, "MP3 mono"},
        {{"", 0}, ""},
    };
    for (const auto& [track, label] : cases) EXPECT_EQ(sound_track_label(track), label);
}

// Two seconds of a moving picture with two sound tracks: an MP3 mono one, then the
// default, an AC-3 stereo one.
fs::path make_two_track_clip(const fs::path& path) {
    const auto run = test::run_tool(
        {test::real_ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000", "-t", "2",
         "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-c:a:0", "libmp3lame", "-ac:a:0", "1",
         "-c:a:1", "ac3", "-ac:a:1", "2", "-disposition:a:0", "0", "-disposition:a:1", "default", "-metadata:s:a:1",
         "language=fra", path.string()});
    if (!run.ok) throw std::runtime_error(run.output);
    return path;
}

class SoundOutput : public ::testing::TestWithParam<bool> {};

// Along the motion and with frames repeated: by default the default track becomes AAC
// stereo, or is copied as it is when asked; asked for the first one as it is, the MP3
// track is copied.
TEST_P(SoundOutput, TheChosenTrackReachesTheFile) {
    test::ScopedTmpdir tmp;
    test::TempDir dir;
    const fs::path src = make_two_track_clip(dir / "film.mkv");
    const ToolPaths tools = test::real_tools();
    const MediaInfo info = probe_media(tools.ffprobe, src.string());
    ASSERT_EQ(info.sound_tracks.size(), 2u);
    EXPECT_EQ(info.sound_tracks[0].codec, "mp3");
    EXPECT_TRUE(info.sound_tracks[1].is_default);
    EXPECT_EQ(info.sound_tracks[1].language, "fra");

    struct Case {
        bool keep;
        int track;
        std::string codec;
        int channels;
    };
    for (const Case& c : {Case{false, -1, "aac", 2}, Case{true, -1, "ac3", 2}, Case{true, 0, "mp3", 1}}) {
        SCOPED_TRACE(c.codec);
        ConversionOptions options;
        options.smooth = GetParam();
        options.keep_sound = c.keep;
        options.sound_track = c.track;
        const JobOutcome outcome = test::convert_once(src, options);
        ASSERT_EQ(outcome.end, JobEnd::done) << outcome.note;

        const json probe = test::probe_json(dir / "film_ovri_60fps.mp4");
        int sound_streams = 0;
        for (const auto& s : probe["streams"]) sound_streams += s.value("codec_type", "") == "audio";
        EXPECT_EQ(sound_streams, 1);
        const json sound = test::stream_of(probe, "audio");
        EXPECT_EQ(sound.value("codec_name", ""), c.codec);
        EXPECT_EQ(sound.value("channels", 0), c.channels);
        fs::remove(dir / "film_ovri_60fps.mp4");
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, SoundOutput, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Motion" : "Repeat"; });

}  // namespace
}  // namespace ovri
