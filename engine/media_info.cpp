#include "engine/media_info.h"

#include <cmath>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/child_slot.h"
#include "engine/media_probe.h"
#include "engine/platform/source_wait.h"
#include "engine/stream_end.h"
#include "util/path_text.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace ovri {
namespace {

using nlohmann::json;

// How long a pipe or device may stay silent before it counts as not answering.
constexpr std::chrono::seconds FIRST_BYTES_LIMIT{5};

int positive_int(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return 0;
    const long long v = it->get<long long>();
    return v > 0 && v <= 1 << 30 ? static_cast<int>(v) : 0;
}

// A flag of the stream's disposition ("attached_pic", "default"); false when absent.
bool disposition_flag(const json& stream, const char* name) {
    auto disposition = stream.find("disposition");
    if (disposition == stream.end() || !disposition->is_object()) return false;
    auto flag = disposition->find(name);
    return flag != disposition->end() && flag->is_number_integer() && flag->get<long long>() != 0;
}

bool is_cover_art(const json& stream) { return disposition_flag(stream, "attached_pic"); }

// ffprobe's field orders: "progressive", "unknown", or which field comes first and is
// shown first ("tt", "bb", "tb", "bt").
bool is_interlaced(const std::string& field_order) {
    return field_order == "tt" || field_order == "bb" || field_order == "tb" || field_order == "bt";
}

std::string tag_of(const json& stream, const char* key) {
    const auto tags = stream.find("tags");
    if (tags == stream.end() || !tags->is_object()) return "";
    const auto value = tags->find(key);
    return value != tags->end() && value->is_string() ? value->get<std::string>() : "";
}

SoundTrack sound_track_from(const json& stream) {
    SoundTrack track;
    const auto codec = stream.find("codec_name");
    if (codec != stream.end() && codec->is_string()) track.codec = codec->get<std::string>();
    track.channels = positive_int(stream, "channels");
    track.language = tag_of(stream, "language");
    track.title = tag_of(stream, "title");
    track.is_default = disposition_flag(stream, "default");
    return track;
}

// ffprobe writes the duration as text ("12.345000"); a number is taken as well.
double duration_of(const json& format) {
    auto it = format.find("duration");
    if (it == format.end()) return 0.0;
    double d = 0.0;
    if (it->is_string()) {
        d = parse_decimal(it->get<std::string>()).value_or(0.0);
    } else if (it->is_number()) {
        d = it->get<double>();
    }
    return std::isfinite(d) && d > 0.0 ? d : 0.0;
}

// A number ffprobe writes as text ("1946436", "60.000000"); nullopt when absent or not
// a positive finite number.
std::optional<double> positive_text_number(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    auto value = parse_decimal(it->get<std::string>());
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return value;
}

// The share of its stated length that an MP4 or MOV file holds. Their sample tables
// give each track's exact size, which ffprobe states as the track's bit rate over its
// duration; a whole file holds at least those bytes. A download cut short keeps the
// tables of the whole, so its header promises hours while its bytes last seconds, and
// progress would stall at a few percent. Other containers state nominal rates or
// none, and are taken at their word: 1.
double held_share(const json& format, const json& streams, std::uintmax_t file_size) {
    const auto name = format.find("format_name");
    if (name == format.end() || !name->is_string() || !name->get<std::string>().starts_with("mov,mp4")) return 1.0;
    double stated_bits = 0;
    for (const auto& s : streams) {
        if (!s.is_object()) continue;
        const std::string type = s.value("codec_type", "");
        if (type != "video" && type != "audio") continue;
        if (is_cover_art(s)) continue;
        const auto rate = positive_text_number(s, "bit_rate");
        const auto seconds = positive_text_number(s, "duration");
        if (!rate || !seconds) return 1.0;
        stated_bits += *rate * *seconds;
    }
    const double held_bits = 8.0 * static_cast<double>(file_size);
    // Rates are rounded to whole bits a second; a file within a tenth of its tables is whole.
    if (stated_bits <= 0 || held_bits >= 0.9 * stated_bits) return 1.0;
    return held_bits / stated_bits;
}

}  // namespace

const std::vector<std::string>& media_info_query() {
    static const std::vector<std::string> args{
        "-v", "error", "-show_entries",
        "format=duration,start_time,format_name:stream=codec_type,codec_name,channels,width,height,r_frame_rate,avg_frame_rate,"
        "field_order,pix_fmt,color_range,color_space,color_transfer,color_primaries,bit_rate,duration"
        ":stream_tags=language,title:stream_disposition=attached_pic,default",
        "-of", "json"};
    return args;
}

MediaInfo media_info_from(const std::string& ffprobe_json, std::uintmax_t file_size) {
    MediaInfo info;
    info.file_size = file_size;
    const json doc = json::parse(ffprobe_json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return info;
    // ffprobe writes the format section for every file it opened; a file it could
    // not open gets an empty object.
    const auto format = doc.find("format");
    const auto streams = doc.find("streams");
    const bool has_format = format != doc.end() && format->is_object();
    const bool has_streams = streams != doc.end() && streams->is_array();
    if (!has_format && !has_streams) return info;
    info.readable = true;
    if (has_format) {
        info.duration = duration_of(*format);
        const auto start = format->find("start_time");
        if (start != format->end() && start->is_string()) {
            const auto value = parse_decimal(start->get<std::string>());
            if (value && std::isfinite(*value)) info.start_time = *value;
        }
    }
    if (!has_streams) return info;

    bool summarised = false;
    for (const auto& s : *streams) {
        if (!s.is_object()) continue;
        const std::string type = s.value("codec_type", "");
        if (type == "audio") {
            info.has_audio = true;
            info.sound_tracks.push_back(sound_track_from(s));
        }
        if (type != "video") continue;
        if (!summarised) {
            info.summary = summary_from_stream(s, file_size);
            summarised = true;
        }
        if (info.has_video || is_cover_art(s)) continue;
        info.has_video = true;
        info.width = positive_int(s, "width");
        info.height = positive_int(s, "height");
        const auto rate = s.find("r_frame_rate");
        info.fps = rate != s.end() && rate->is_string() ? fps_from(rate->get<std::string>()) : 30.0;
        const std::string field_order = s.value("field_order", "");
        info.interlaced = is_interlaced(field_order);
        info.scan_unstated = field_order.empty() || field_order == "unknown";
        const auto average = s.find("avg_frame_rate");
        std::optional<double> frame_rate;
        if (average != s.end() && average->is_string()) frame_rate = parse_rate(average->get<std::string>());
        info.field_rate = 2 * (frame_rate && *frame_rate > 0 ? *frame_rate : info.fps);
        if (info.interlaced) info.fps = info.field_rate;
        info.colour = colour_description_from_stream(s);
    }
    if (has_format) {
        const double share = held_share(*format, *streams, file_size);
        if (share < 1.0) info.header_duration = info.duration;
        info.duration *= share;
    }
    return info;
}

MediaInfo probe_media(const std::string& ffprobe, const std::string& path, ChildSlot* slot) {
    // ffprobe would wait for good on a source that never delivers a byte.
    const auto first = wait_for_first_bytes(path, FIRST_BYTES_LIMIT, [slot] { return slot && slot->cancelled(); });
    if (first == SourceWait::cancelled) throw JobCancelled();
    if (first == SourceWait::silent) {
        MediaInfo silent;
        silent.silent = true;
        return silent;
    }
    // Size and time first: a file that changes while ffprobe reads it then no longer
    // matches what is kept, and is read again.
    std::error_code ec;
    const fs::path file = path_from_utf8(path);
    const auto size = fs::file_size(file, ec);
    const std::uintmax_t file_size = ec ? 0 : size;
    const auto modified = fs::last_write_time(file, ec);

    const auto answer = run_probe_query(ffprobe, media_info_query(), path, slot);
    MediaInfo info = answer ? media_info_from(*answer, file_size) : MediaInfo{};
    check_stated_length(info, ffprobe, path, slot);
    info.file_size = file_size;
    if (!ec) info.modified = modified;
    return info;
}

bool still_describes(const MediaInfo& info, const std::string& path) {
    std::error_code ec;
    const fs::path file = path_from_utf8(path);
    const auto size = fs::file_size(file, ec);
    if (ec || size != info.file_size) return false;
    const auto modified = fs::last_write_time(file, ec);
    return !ec && modified == info.modified;
}

}  // namespace ovri
