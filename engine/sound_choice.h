// Which of the source's sound tracks goes into the output, and whether it goes as it is.
#pragma once

#include <string>

#include "engine/conversion_options.h"
#include "engine/media_info.h"

namespace ovri {

struct SoundChoice {
    int track = 0;      // counted among the source's sound tracks
    bool copy = false;  // as it is, else encoded as AAC stereo
};

// The chosen track when the source has it, else its default track (the first marked
// default, else the first); copied when asked and MP4 players take its codec as it is.
SoundChoice sound_choice(const MediaInfo& info, const ConversionOptions& options);

// Whether MP4 holds sound of this codec as it is, for every common player.
bool mp4_takes_sound(const std::string& codec);

// The track as the page lists it: "English · AC-3 5.1 · Director's commentary".
std::string sound_track_label(const SoundTrack& track);

}  // namespace ovri
