// The conversion options the page sends with a start request, read with their defaults.
// Only the values the page offers are taken; anything else (a missing key, another
// type, another text, " 60\n") takes the default, so no outside text reaches a file
// name or a command.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ovri {

// How the encoder spends its bits: a constant picture quality, the file taking the size
// the picture needs, or an average bitrate, which caps the size.
struct RateControl {
    enum class Mode { quality, bitrate };
    Mode mode = Mode::quality;
    int quality = 5;      // 0 (smallest file) to 10 (best picture)
    double bitrate = 15;  // Mbit/s on average, 2 to 40

    static RateControl average(double mbit_s) { return {Mode::bitrate, 5, mbit_s}; }
    static RateControl constant(int quality) { return {Mode::quality, quality, 15}; }
};

struct ConversionOptions {
    std::string fps = "60";     // "60" or "120"
    std::string codec = "h264";  // "h264" or "h265"
    bool gpu = true;
    bool rife = true;
    // Below the target rate: in-between frames along the motion; off, 60 fps repeats frames.
    bool smooth = true;
    RateControl rate;
    // Sound: the source's own sound kept where MP4 can hold it as it is, else AAC stereo.
    bool keep_sound = false;
    // Which sound track, counted among the sound tracks from 0; -1 for the source's
    // default track (its first one when none is marked).
    int sound_track = -1;
    // The picture's shorter side at most: 2160, 1440, 1080 or 720 lines; 0 keeps it.
    int max_lines = 0;
    // Where the output goes: "" beside the source, else this folder (an absolute path).
    std::string output_folder;
};

// fps: the text "60" or "120", or those whole numbers (120.0 too).
// codec: the text "h264" or "h265", exactly.
// gpu, rife, smooth: true or false.
// sound: the text "aac" or "original", exactly.
// track: a whole number from 0 (one past the source's tracks gives its default track).
// size: one of the numbers 0 (keep), 2160, 1440, 1080 or 720.
// rate: the text "quality" or "bitrate", exactly.
// quality: a whole number 0..10 (other numbers are clamped, texts ignored).
// bitrate: a finite number, or a text holding one (white space around allowed), clamped
// to 2..40; 0, null, false and "" give 15 as well.
// outputFolder: an absolute path as text, without NUL; anything else is beside the source.
ConversionOptions read_options(const nlohmann::json& opts);

// The options as read_options takes them back.
nlohmann::json options_json(const ConversionOptions& options);

}  // namespace ovri
