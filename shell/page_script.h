// The script text of every call the host makes into the page. Every outside text (file
// names, tool output) goes in as ASCII-only JSON, so it reaches the page exactly and no
// name can end a call early or run as script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_events.h"

namespace ovri {

// A report while a job runs: ovriProgress(P,"phase","note") with P written as given
// (a number's text).
std::string progress_script(std::string_view percent, const std::string& phase, const std::string& note);
// The job's end: ovriJobEnded({"end":"done"|"failed"|"cancelled","phase":..,"note":..,
// "output":..,"bytes":n,"seconds":s}); "output" is "" unless done.
std::string job_ended_script(const JobOutcome& outcome);

// A JSON string literal with every non-ASCII character as a \u escape (invalid UTF-8 replaced).
std::string json_ascii_string(const std::string& text);

// The page calls about the source. A new source was chosen and is being read (the
// old file's strip goes): ovriFileChosen("name").
std::string file_chosen_script(const std::string& name);
// Its summary: ovriFileLoaded("name","meta"), with a third argument naming what stops
// the file from being converted, when something does, and a fourth {"duration":seconds}
// when the duration is known (positive and finite; the third is then "" if nothing
// stops the file), and the sound tracks' labels and the default one's place when there
// are several ({"tracks":[...],"defaultTrack":n}).
std::string file_loaded_script(const SourceSummary& summary);
std::string file_loaded_script(const std::string& name, const std::string& meta, const std::string& problem,
                               double duration = 0);
// The source has no strip to show.
inline constexpr std::string_view NO_PREVIEW_SCRIPT = "ovriPreview([])";
// A short note the page shows for a moment: ovriNotice("text").
std::string notice_script(const std::string& text);
// A job's output is in place: ovriOutput({"name":..,"folder":..,"bytes":n}).
std::string output_script(const SavedOutput& output);

// The list of videos: rows added at its end, ovriQueueAdded([{id, name, state, meta,
// reason, duration[, output][, options]}...]); one row changed, ovriQueueRow({...});
// the rows left in their order, ovriQueueOrder([ids]); a run's end,
// ovriQueueEnded({converted, failed, cancelled, waiting, stoppedBecause, text}).
std::string queue_rows_added_script(const std::vector<QueueRow>& rows);
std::string queue_row_script(const QueueRow& row);
std::string queue_order_script(const std::vector<int>& ids);
std::string queue_ended_script(const QueueTally& tally);
// A row's small picture: ovriQueuePicture(id, "data:image/jpeg;base64,...").
std::string queue_picture_script(int id, const std::string& jpeg);

// The strip call for the given frame files, in their order:
// "ovriPreview([" + "\"data:image/jpeg;base64,...\"" joined by ", " + "])".
// Empty when frames is empty. Throws std::runtime_error when a file cannot be read.
std::string preview_script(const std::vector<std::filesystem::path>& frames);

}  // namespace ovri
