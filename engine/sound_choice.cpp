/*
 * Picks the one sound track the output carries, decides whether it is copied or encoded, and words
 * a track for display. The pick comes first, since the copy test reads the picked track's codec.
 */
#include "engine/sound_choice.h"

#include <algorithm>

namespace ovri {

bool mp4_takes_sound(const std::string& codec) {
    return codec == "aac" || codec == "mp3" || codec == "ac3" || codec == "eac3" || codec == "alac";
}

SoundChoice sound_choice(const MediaInfo& info, const ConversionOptions& options) {
    const auto& tracks = info.sound_tracks;
    SoundChoice choice;
    // A negative or too large index, such as 2 with two tracks, falls through to the default pick.
    if (options.sound_track >= 0 && options.sound_track < static_cast<int>(tracks.size())) {
        choice.track = options.sound_track;
    } else {
        const auto marked = std::find_if(tracks.begin(), tracks.end(), [](const SoundTrack& t) { return t.is_default; });
        choice.track = marked == tracks.end() ? 0 : static_cast<int>(marked - tracks.begin());
    }
    // The range test must precede the indexing: without tracks the pick is 0, and 0 < 0 keeps
    // tracks[0] from being read.
    choice.copy = options.keep_sound && choice.track < static_cast<int>(tracks.size()) &&
                  mp4_takes_sound(tracks[choice.track].codec);
    return choice;
}

std::string sound_track_label(const SoundTrack& track) {
    std::string codec = track.codec;
    // Taken as unsigned char because toupper is undefined for negative values.
    std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (codec == "AC3") codec = "AC-3";
    if (codec == "EAC3") codec = "E-AC-3";
    std::string layout = track.channels == 1 ? "mono" : track.channels == 2 ? "stereo"
                         : track.channels == 6 ? "5.1" : track.channels == 8 ? "7.1"
                         : track.channels > 0 ? std::to_string(track.channels) + " channels" : "";
    std::string label;
    // Skips empty parts, so no separator is left dangling.
    auto add = [&label](const std::string& part) {
        if (part.empty()) return;
        if (!label.empty()) label += " \u00b7 ";
        label += part;
    };
    add(track.language == "und" ? "" : track.language);
    // Codec ac3 with 6 channels gives "AC-3 5.1"; with 0 channels, just "AC-3".
    add(codec.empty() ? layout : layout.empty() ? codec : codec + " " + layout);
    add(track.title);
    return label;
}

}  // namespace ovri
