#include "engine/failure_note.h"

#include <algorithm>
#include <csignal>
#include <string_view>
#include <vector>

#include "util/text_utils.h"

namespace ovri {
namespace {

constexpr std::size_t NOTE_CHARS = 120;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}


bool contains_any(const std::string& lowered, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lowered.find(w) != std::string::npos; });
}

// Phrases that name why a run failed, as ffmpeg and the C library write them.
bool names_a_cause(const std::string& l) {
    return contains_any(l, {"no such file or directory", "permission denied", "operation not permitted",
                            "no space left on device", "disk quota exceeded", "read-only file system",
                            "file too large", "input/output error", "invalid data found", "unknown encoder",
                            "unknown decoder", "not found", "cannot load", "cannot allocate memory",
                            "out of memory", "not supported", "unsupported", "does not support",
                            "no device", "not divisible"});
}

bool reports_an_error(const std::string& l) {
    return contains_any(l, {"error", "fail", "cannot", "can't", "could not", "couldn't", "unable", "invalid",
                            "incorrect", "not enough", "too many", "too large", "exceed", "denied", "corrupt",
                            "missing", " not "});
}

// ffmpeg's general statements that follow the real cause ("... maybe incorrect
// parameters"): only shown when nothing better is there.
bool is_consequence(std::string_view t) {
    for (std::string_view p : {"Error initializing output stream", "Error while opening encoder",
                               "Error while filtering", "Error marking filters as finished",
                               "Error reinitializing filters", "Failed to inject frame into filter network",
                               "Error while processing the decoded data", "Nothing was written into output file",
                               "Task finished with error code", "Terminating thread with return code"}) {
        if (t.starts_with(p)) return true;
    }
    return false;
}

// The "[name @ 0x...] " prefix of a library's message: the name and the message's start.
struct Tag {
    std::string name;
    std::size_t body = 0;  // where the message begins; 0 when there is no tag
};

Tag tag_of(std::string_view t) {
    if (t.empty() || t[0] != '[') return {};
    const std::size_t close = t.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view inside = t.substr(1, close - 1);
    const std::size_t at = inside.find(" @ ");
    std::string name(at == std::string_view::npos ? inside : inside.substr(0, at));
    std::size_t body = close + 1;
    while (body < t.size() && t[body] == ' ') ++body;
    return {name, body};
}

// Banner, stream listing, metadata and statistics: never what went wrong.
bool is_noise(std::string_view line, std::string_view t) {
    for (std::string_view p : {"ffmpeg version", "ffprobe version", "built with", "configuration:", "Input #",
                               "Output #", "Stream #", "Stream mapping", "Metadata:", "Duration:", "Side data:",
                               "Chapter #", "Chapters:", "Press [q]", "frame=", "size=", "video:",
                               "Last message repeated", "cpb:", "x265 [info]", "encoded ", "Conversion failed!"}) {
        if (t.starts_with(p)) return true;
    }
    // "  libavutil      57. 28.100 / 57. 28.100"
    if (t.starts_with("lib") && t.find(" / ") != std::string_view::npos && t.find('.') != std::string_view::npos) {
        return true;
    }
    // Indented "key   : value" metadata, e.g. "      encoder         : Lavc59.37.100 aac".
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        const std::size_t colon = t.find(" : ");
        if (colon != std::string_view::npos && colon > 0) return true;
        if (t.size() >= 2 && t.substr(t.size() - 2) == " :") return true;
    }
    return false;
}

// "/a/b/clip.mov: No such file" -> "clip.mov: No such file"; also a path after a word
// ("Error writing trailer of /a/b/x.mp4: ..."). The path is the word holding the first
// slash before the last ": ", up to that ": ".
std::string shorten_path(const std::string& text) {
    const std::size_t reason = text.rfind(": ");
    if (reason == std::string::npos) return text;
    const std::size_t slash = text.find_first_of("/\\");
    if (slash >= reason) return text;
    std::size_t start = slash;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\'') --start;
    const std::size_t name = text.find_last_of("/\\", reason - 1);
    return text.substr(0, start) + text.substr(name + 1);
}

std::string rewrite(std::string_view t) {
    const Tag tag = tag_of(t);
    std::string body(t.substr(tag.body));
    const std::string shortened = shorten_path(body);
    const std::string out(trim(tag.body ? tag.name + ": " + shortened : shortened));
    const std::size_t reason = out.rfind(": ");
    // A line naming a file keeps the whole name and its reason: a long name must not
    // push the reason out of the note.
    if (shortened != body && reason != std::string::npos) {
        return out.substr(0, reason + 2) + utf8_head(out.substr(reason + 2), NOTE_CHARS);
    }
    return utf8_head(out, NOTE_CHARS);
}

// ffmpeg's own line when it caught a signal: "Exiting normally, received signal 15."
std::optional<int> caught_signal(std::string_view t) {
    static constexpr std::string_view key = "received signal ";
    const std::size_t at = t.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    int n = 0;
    std::size_t i = at + key.size();
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && n < 1000; ++i) n = n * 10 + (t[i] - '0');
    return n;
}

}  // namespace

std::string signal_description(int signal) {
    // Fixed English names: strsignal would follow the desktop's language, the rest of the page does not.
    static const std::pair<int, const char*> names[] = {
        {SIGINT, "Interrupt"},
        {SIGILL, "Illegal instruction"},
        {SIGABRT, "Aborted"},
        {SIGFPE, "Floating point exception"},
        {SIGSEGV, "Segmentation fault"},
        {SIGTERM, "Terminated"},
#ifndef _WIN32  // Windows has only the signals above
        {SIGHUP, "Hangup"},
        {SIGQUIT, "Quit"},
        {SIGBUS, "Bus error"},
        {SIGKILL, "Killed"},
        {SIGPIPE, "Broken pipe"},
        {SIGXCPU, "CPU time limit exceeded"},
        {SIGXFSZ, "File size limit exceeded"},
#endif
    };
    for (const auto& [n, name] : names) {
        if (n == signal) return std::to_string(signal) + " (" + name + ")";
    }
    return std::to_string(signal);
}

std::string failure_note(const std::string& stderr_tail, std::optional<int> killed_by_signal, const std::string& tool) {
    if (killed_by_signal) return tool + " was stopped by signal " + signal_description(*killed_by_signal);

    const std::string text = utf8_valid(stderr_tail);
    std::string best[4];  // by rank: consequence, other line, error, cause
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;

        const std::string_view t = trim(line);
        if (t.empty()) continue;
        if (auto sig = caught_signal(t)) return tool + " was stopped by signal " + signal_description(*sig);
        if (is_noise(line, t)) continue;

        const std::string l = lower(t);
        int rank;
        if (is_consequence(t)) {
            rank = 0;
        } else if (names_a_cause(l)) {
            rank = 3;
        } else if (reports_an_error(l)) {
            rank = 2;
        } else if (tag_of(t).body == 0) {
            rank = 1;
        } else {
            continue;  // a library's chatter (encoder statistics, options) says nothing here
        }
        best[rank] = rewrite(t);
    }
    for (int rank = 3; rank >= 0; --rank) {
        if (!best[rank].empty()) return best[rank];
    }
    return "";
}

}  // namespace ovri
